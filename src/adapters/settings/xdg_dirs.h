#pragma once

#include <QString>

namespace kestrelwick {

// The user's directories by the XDG Base Directory rules.

// The user's configuration directory: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config, else the home directory of the user's account with /.config; empty without any.
QString xdgConfigHome();

// The user's home directory: $HOME when it is an absolute path, else the account's.
QString homeDirectory();

}  // namespace kestrelwick
