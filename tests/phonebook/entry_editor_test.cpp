/*
 * Exercises the parts of the entry editor that work without a screen: moving the focus, walking
 * the code page list, turning keys into toggle bits, converting texts and storing an edited entry.
 * Each test passes plain values in and compares what comes back, so the tests share no state and
 * can run in any order.
 */
#include "phonebook/entry_editor.h"

#include <gtest/gtest.h>

#include "core/keys.h"
#include "phonebook/phonebook_screen.h"

namespace {
// Positions in the editor's own numbering; the rows compare them directly with what the step
// functions return, so they must follow its field order.
constexpr int name = 0, address = 1, port = 2, method = 3, username = 4, toggles = 15;
}

TEST(EntryEditor, FocusStepsOverTheFieldsThatTheMethodHides) {
    struct row {
        dial_method method;
        int from;
        int down, up;
    };
    // Hidden fields are skipped in both directions: MODEM has no port, so address (1) steps down
    // to method (3), and LOCAL hides the address too, so name goes straight to method. At either
    // end the focus stays put instead of wrapping round.
    for (const auto& [m, from, down, up] : {
             row{MV_DIAL_METHOD_SSH, name, address, name},
             row{MV_DIAL_METHOD_SSH, address, port, name},
             row{MV_DIAL_METHOD_SSH, method, username, port},
             row{MV_DIAL_METHOD_MODEM, address, method, name},
             row{MV_DIAL_METHOD_MODEM, method, username, address},
             row{MV_DIAL_METHOD_LOCAL, name, method, name},
             row{MV_DIAL_METHOD_LOCAL, method, username, name},
             row{MV_DIAL_METHOD_TELNET, toggles, REVISE_BUTTON, 14},
             row{MV_DIAL_METHOD_TELNET, REVISE_BUTTON, REVISE_BUTTON, toggles},
         }) {
        SCOPED_TRACE(testing::Message() << "method " << m << " from " << from);
        EXPECT_EQ(revise_next_position(from, m), down);
        EXPECT_EQ(revise_prev_position(from, m), up);
    }
}

TEST(EntryEditor, CodepageListKeepsToWhatTheEmulationCanUse) {
    EXPECT_EQ(codepage_list_first(MV_EMUL_XTERM_UTF8), MV_CODEPAGE_DEC);
    // VT100 has a single usable code page, so every key must come back to it.
    for (int key : {MV_KEY_UP, MV_KEY_DOWN, MV_KEY_HOME, MV_KEY_END})
        EXPECT_EQ(codepage_list_step(MV_CODEPAGE_DEC, MV_EMUL_VT100, key), MV_CODEPAGE_DEC);

    // For ANSI the list runs from CP437 to KOI8_U. Up and Down wrap round at the ends, Home and
    // End go to them, and a key of no use leaves the choice alone.
    EXPECT_EQ(codepage_list_first(MV_EMUL_ANSI), MV_CODEPAGE_CP437);
    EXPECT_EQ(codepage_list_step(MV_CODEPAGE_ISO8859_1, MV_EMUL_ANSI, MV_KEY_DOWN), MV_CODEPAGE_CP720);
    EXPECT_EQ(codepage_list_step(MV_CODEPAGE_CP720, MV_EMUL_ANSI, MV_KEY_UP), MV_CODEPAGE_ISO8859_1);
    EXPECT_EQ(codepage_list_step(MV_CODEPAGE_CP437, MV_EMUL_ANSI, MV_KEY_UP), MV_CODEPAGE_KOI8_U);
    EXPECT_EQ(codepage_list_step(MV_CODEPAGE_KOI8_U, MV_EMUL_ANSI, MV_KEY_DOWN), MV_CODEPAGE_CP437);
    EXPECT_EQ(codepage_list_step(MV_CODEPAGE_CP850, MV_EMUL_ANSI, MV_KEY_HOME), MV_CODEPAGE_CP437);
    EXPECT_EQ(codepage_list_step(MV_CODEPAGE_CP850, MV_EMUL_ANSI, MV_KEY_END), MV_CODEPAGE_KOI8_U);
    EXPECT_EQ(codepage_list_step(MV_CODEPAGE_CP850, MV_EMUL_ANSI, 'x'), MV_CODEPAGE_CP850);
}

TEST(EntryEditor, ToggleKeysFlipTheirBitsInEitherCase) {
    EXPECT_EQ(toggle_bit_for_key('0'), MV_TOGGLE_SESSION_LOG);
    EXPECT_EQ(toggle_bit_for_key('b'), MV_TOGGLE_BEEPS_OFF);
    EXPECT_EQ(toggle_bit_for_key('U'), MV_TOGGLE_SCROLLBACK_OFF);
    EXPECT_EQ(toggle_bit_for_key(','), MV_TOGGLE_ANSI_MUSIC_OFF);
    // A key without a toggle gives no bits, and so does a function key, whose code is no
    // character.
    EXPECT_EQ(toggle_bit_for_key('5'), 0u);
    EXPECT_EQ(toggle_bit_for_key(MV_KEY_F2), 0u);
    // Every bit has its key, and the keys are those that toggles_string shows.
    std::uint32_t all = 0;
    // 0x1fff has 13 bits set. A bit whose shown key did not map back to it would be missing from
    // the sum.
    for (char key : toggles_string(0x1fff)) all |= toggle_bit_for_key(key);
    EXPECT_EQ(all, 0x1fffu);
}

TEST(EntryEditor, DoorwayTextsGoBothWays) {
    for (auto d : {MV_PHONEBOOK_DOORWAY_CONFIG, MV_PHONEBOOK_DOORWAY_ALWAYS, MV_PHONEBOOK_DOORWAY_MIXED,
                   MV_PHONEBOOK_DOORWAY_NEVER})
        EXPECT_EQ(doorway_from_string(phonebook_doorway_string(d)), d);
    // Unknown text falls back to NEVER and is not reported as an error.
    EXPECT_EQ(doorway_from_string("something else"), MV_PHONEBOOK_DOORWAY_NEVER);
}

TEST(EntryEditor, PortSettingsText) {
    phonebook_entry e;
    EXPECT_EQ(port_settings_text(e), "Use Modem Config");
    // Until this is off the entry's own serial settings stay out of the text; after it the
    // defaults show.
    e.use_modem_cfg = false;
    EXPECT_EQ(port_settings_text(e), "115200 8N1 RTS/CTS DTE Locked");
    e.serial = {.rtscts = false,
                .xonxoff = true,
                .lock_dte_baud = false,
                .baud = MV_BAUD_2400,
                .data_bits = MV_DATA_BITS_7,
                .stop_bits = MV_STOP_BITS_2,
                .parity = MV_PARITY_EVEN};
    // 7E2 is data bits, parity and stop bits in that order; an unlocked rate adds no words at all.
    EXPECT_EQ(port_settings_text(e), "2400 7E2 XON/XOFF");
}

TEST(EntryEditor, StoringKeepsTheEntrysCountersTagsAndNotes) {
    phonebook_entry entry;
    entry.times_on = 7;
    entry.last_call = 1234;
    entry.tagged = true;
    entry.notes = std::vector<std::wstring>{L"note"};
    phonebook_entry edited = entry;
    edited.name = L"Zoë Ωmega";
    edited.password = L"pässwörd";
    edited.method = MV_DIAL_METHOD_TELNET;
    edited.port = "2323";
    // The editor must not write these three back: revise_store copies the fields a user edits and
    // leaves the entry's own counter, tag and notes as they are.
    edited.times_on = 0;
    edited.tagged = false;
    edited.notes.reset();
    revise_store(edited, entry);
    EXPECT_EQ(entry.name, L"Zoë Ωmega");
    EXPECT_EQ(entry.password, L"pässwörd");
    EXPECT_EQ(entry.method, MV_DIAL_METHOD_TELNET);
    EXPECT_EQ(entry.port, "2323");
    EXPECT_EQ(entry.times_on, 7u);
    EXPECT_EQ(entry.last_call, 1234);
    EXPECT_TRUE(entry.tagged);
    EXPECT_TRUE(entry.notes.has_value());
}
