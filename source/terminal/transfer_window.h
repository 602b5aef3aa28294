// The screens of a transfer the user starts: the download and upload protocol menus, the prompts for
// the file, directory or batch, the keys during a transfer, and the window that shows its progress.
#pragma once

#include <cstdint>
#include <string>

void protocol_menu_refresh();
void protocol_menu_keyboard_handler(int key, int flags);
// The prompts run their own key loops, so their keyboard handler does nothing.
void protocol_file_prompt_refresh();
void protocol_file_prompt_keyboard_handler(int key, int flags);
// Also drawn once by the framework as a transfer ends.
void protocol_transfer_refresh();
void protocol_transfer_keyboard_handler(int key, int flags);

// "12,345,678": a count with a comma after every third digit from the right.
std::string thousands(std::uint64_t value);
// The free space of the download directory as the menu shows it: "12,345 k" or "Unknown (Error 2)".
std::string free_space_text(const std::string& directory);
