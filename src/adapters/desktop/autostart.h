#pragma once

#include <QString>
#include <QStringList>

#include "adapters/settings/own_file.h"
#include "ports/desktop_services.h"

namespace kestrelwick {

// Opening at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/kestrelwick.desktop.
// A system-wide entry of the same name is switched off with Hidden=true in the user's copy. It is
// enabled only while the entry launchers would read starts this very program. Only a regular file
// of the user's own is replaced (a link is followed only to one); anything else there (a
// directory, a device, a dangling link) makes registering fail.
class XdgAutostart final : public LoginItemService {
public:
    struct Paths {
        QString configHome;         // the user's, for example ~/.config
        QStringList systemConfigs;  // $XDG_CONFIG_DIRS, for example /etc/xdg
        QString executable;         // the program to start
    };

    // The argument the entry starts the program with, so it knows a panel is on its way.
    static constexpr const char* atLoginArgument = "--autostart";

    explicit XdgAutostart(Paths paths);
    // The real paths of this user and this program.
    static Paths systemPaths();

    bool registerItem() override;
    bool unregisterItem() override;
    bool isEnabled() override;

    QString entryPath() const;
    // A program path from the system's bytes; empty when it is not UTF-8 (an entry cannot hold it).
    static QString programPath(const QByteArray& path);

private:
    QString systemEntry() const;
    bool entryStartsThisProgram(const FileRead& file) const;

    Paths paths_;
};

}  // namespace kestrelwick
