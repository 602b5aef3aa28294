// The menu functions behind host mode's main menu: the message base in "messages.txt", the file list,
// downloads and uploads through the transfer framework, the sysop page and the chat line. Every text
// goes to the caller through host_output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "transfer/transfer.h"

// The message base's file inside the host directory.
std::filesystem::path messages_path();

void enter_message();
void send_save_prompt();
void save_message();
void free_new_message();
void show_current_message();
void previous_message();
void next_message();
void kill_message();
void free_message_list();

// The messages of a message file, each a list of its stored lines; a line "." starts a message.
std::vector<std::vector<std::wstring>> parse_messages(const std::vector<std::string>& lines);

void list_host_files();
void send_download_menu();
void send_upload_menu();
void download_file(transfer_protocol protocol);
void upload_file(transfer_protocol protocol);
// A name typed for a transfer that names a plain entry directly inside the host directory.
bool plain_host_name(const std::string& name);

void page_sysop();
void host_chat_line();
bool host_paging();
void stop_paging();

// Forgets every menu's state of the call: the message being written, the list read, a transfer request.
void reset_menus();
