/*
 * The tests drive a text field five cells wide through the functions behind its keys and check the
 * text, the cursor and the first character in view. Steps build on the state the one before left,
 * so their order matters. A fixed field holds no more than its width; a variable one scrolls and
 * is bounded by its capacity.
 */
#include <gtest/gtest.h>

#include "core/keys.h"
#include "ui/field.h"

namespace {
// Works on a copy, so the caller's field changes only if the result is assigned to it.
field typed(field f, std::wstring_view text) {
    for (wchar_t ch : text) field_type(f, ch);
    return f;
}

// Both numbers are indexes into the text, not screen columns. With "abcdefg", position 7 and
// window_start 3, the five cells show "defg" and the empty cell that holds the cursor.
struct shown {
    std::wstring text;
    int position;
    int window_start;
};

void expect_field(const field& f, const shown& expected, const char* what) {
    EXPECT_EQ(f.data, expected.text) << what;
    EXPECT_EQ(f.position, expected.position) << what;
    EXPECT_EQ(f.window_start, expected.window_start) << what;
}

field fixed5() {
    return new_field(5, 0, 0, true, MV_COLOR_FIELD_TEXT, MV_COLOR_FIELD_LABEL);
}
field variable5() {
    return new_field(5, 0, 0, false, MV_COLOR_FIELD_TEXT, MV_COLOR_FIELD_LABEL);
}
}  // namespace

TEST(Field, TypingIntoFixedAndVariableFields) {
    field f = typed(fixed5(), L"abcdefg");
    expect_field(f, {L"abcde", 4, 0}, "a fixed field keeps what fits, the cursor on its last cell");
    f.insert_mode = false;
    expect_field(typed(f, L"Z"), {L"abcdZ", 4, 0}, "overwrite replaces the last character");

    f = typed(variable5(), L"abcdefg");
    expect_field(f, {L"abcdefg", 7, 3}, "a variable field scrolls to show the cursor after the text");
    field_home(f);
    expect_field(f, {L"abcdefg", 0, 0}, "Home shows the start");
    field_end(f);
    expect_field(f, {L"abcdefg", 7, 3}, "End shows the end");

    f = typed(variable5(), L"ac");
    // The cursor goes from 2 to 1, so b lands before c and the cursor ends at 2 again.
    field_left(f);
    f = typed(f, L"b");
    expect_field(f, {L"abc", 2, 0}, "insert in the middle");
    field_type(f, 13);
    field_type(f, MV_KEY_ENTER);
    expect_field(f, {L"abc", 2, 0}, "Enter is the dialog's, not the field's");
}

TEST(Field, DeletingAndMovingAtTheEnds) {
    field f = typed(variable5(), L"abc");
    field_delete_char(f);
    expect_field(f, {L"abc", 3, 0}, "Delete at the end");
    field_home(f);
    field_backspace(f);
    field_left(f);
    expect_field(f, {L"abc", 0, 0}, "Backspace and Left at the start");
    field_delete_char(f);
    expect_field(f, {L"bc", 0, 0}, "Delete at the start");

    f = typed(variable5(), L"abcdefg");
    // From position 7 and window_start 3, four steps reach index 3, the first one shown. The
    // window then moves to 2 so that the character before the cursor stays in view.
    for (int i = 0; i < 4; ++i) field_left(f);
    expect_field(f, {L"abcdefg", 3, 2}, "Left onto the first character shown scrolls back one");
    // This removes c at index 2, which puts the cursor on window_start again, and the window moves
    // to 1.
    field_backspace(f);
    expect_field(f, {L"abdefg", 2, 1}, "so does Backspace");

    f = typed(fixed5(), L"abc");
    field_home(f);
    for (int i = 0; i < 9; ++i) field_right(f);
    expect_field(f, {L"abc", 3, 0}, "Right stops at the end of the text");
}

TEST(Field, SettingValues) {
    field f = fixed5();
    field_set_value(f, L"abcde");
    expect_field(f, {L"abcde", 4, 0}, "a full fixed field puts the cursor on the last character");
    f = variable5();
    field_set_value(f, L"abcde");
    expect_field(f, {L"abcde", 5, 1}, "a full variable field scrolls so the cell after the text shows");
    field_set_value(f, std::wstring(300, L'x'));
    EXPECT_EQ(f.data.size(), FIELD_CAPACITY) << "a longer value is cut to the capacity";
    field_end(f);
    field_type(f, 'y');
    EXPECT_EQ(f.data.size(), FIELD_CAPACITY) << "typing into a full field is ignored";
    // The limit belongs to each field: with 1000 the 300 characters fit, and y goes in after them.
    f.capacity = 1000;
    field_set_value(f, std::wstring(300, L'x'));
    field_type(f, 'y');
    EXPECT_EQ(f.data, std::wstring(300, L'x') + L"y") << "a field of its own capacity";
}

TEST(Field, TextThatIsNotAsciiSurvivesEditing) {
    field f = new_field(10, 0, 0, false, MV_COLOR_FIELD_TEXT, MV_COLOR_FIELD_LABEL);
    field_set_char_value(f, "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80");  // café 日😀
    EXPECT_EQ(f.data, L"caf\u00e9 \u65e5\U0001F600") << "whole code points";
    // One Backspace takes the whole emoji, four bytes in UTF-8, because the field holds code
    // points.
    field_backspace(f);
    field_type(f, 0x1F642);
    EXPECT_EQ(field_get_char_value(f), "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x99\x82");

    // Not UTF-8 (a file name in another encoding): each byte comes back as it was, and what is typed
    // beside it as UTF-8.
    field_set_char_value(f, "\xe9t\xe9");
    // The field has to tell the raw byte E9 from the typed character of the same number: the first
    // comes back as one byte, the second as the two bytes C3 A9.
    field_type(f, 0xE9);
    EXPECT_EQ(field_get_char_value(f), "\xe9t\xe9\xc3\xa9");
}
