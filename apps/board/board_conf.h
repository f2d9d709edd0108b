// vexo-board's settings file: the name last logged in or registered with, so that the
// next start fills it in (and needs no --name). One "name=NAME" line, mode 0600, at
// $XDG_CONFIG_HOME/vexo/board.conf ($HOME/.config/vexo/board.conf when that is not set).
// It never holds a password.
#pragma once

#include <string>

namespace vexo::board {

// The settings file's path; empty when neither folder is known.
std::string BoardConfPath();
// The name kept in the file at path; empty when there is none (or no file).
std::string LoadRememberedName(const std::string& path);
// Keeps name in the file at path. False with the reason in error.
bool SaveRememberedName(const std::string& path, const std::string& name, std::string& error);

}  // namespace vexo::board
