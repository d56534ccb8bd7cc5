// One line of console output: code page 437 bytes shown as UTF-8 on stdout. A failed write ends
// the process with runtime error 101 (disk write error), as every file operation is tested.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

void WriteConsoleLine(std::string_view cp437);
std::string Cp437ToUtf8(std::string_view cp437);
