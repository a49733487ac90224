// Reading a password for `velloran --set-password`: from the terminal
// without echo (asked twice), or as one line of a pipe or file.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>

namespace velloran {

// No password could be read; what() says why.
class EPasswordInput : public std::runtime_error {
 public:
  explicit EPasswordInput(const std::string& message) : std::runtime_error(message) {}
};

// Reads the password from `fd`. On a terminal: prompts on `prompt`, turns
// echo off while the password is typed (and back on, also when SIGINT,
// SIGTERM or SIGHUP end the program meanwhile) and, with `confirm`, asks a
// second time.
// Otherwise: the first line, without its line end ("\n" or "\r\n"); an
// empty line is the empty password. Raises EPasswordInput when the input
// ends before any byte, cannot be read, or the two typed passwords differ.
std::string ReadPassword(int fd, std::ostream& prompt, bool confirm = true);

// Why `password` cannot be stored: it goes into protocol lines (POP3's PASS,
// IMAP's LOGIN), where a line break or NUL would end the line early. Empty
// when it can.
std::string PasswordProblem(const std::string& password);

}  // namespace velloran
