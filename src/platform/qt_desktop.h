#pragma once

#include <QString>
#include <QStringList>

#include "platform/desktop_services.h"

namespace kestrelwick {

// The desktop's clipboard, plain text.
class QtClipboard final : public Clipboard {
public:
    void clear() override;
    void setText(const std::string& text) override;
};

// Opening at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/kestrelwick.desktop.
// A system-wide entry of the same name is switched off with Hidden=true in the user's copy.
class XdgAutostart final : public LoginItemService {
public:
    struct Paths {
        QString configHome;         // the user's, for example ~/.config
        QStringList systemConfigs;  // $XDG_CONFIG_DIRS, for example /etc/xdg
        QString executable;         // the program to start
    };

    explicit XdgAutostart(Paths paths);
    // The real paths of this user and this program.
    static Paths systemPaths();

    bool registerItem() override;
    bool unregisterItem() override;
    bool isEnabled() override;

    QString entryPath() const;
    // The Exec value that starts exactly this program, quoted and escaped by the rules of the
    // freedesktop.org Desktop Entry Specification.
    static QString execValue(const QString& executable);

private:
    QString systemEntry() const;

    Paths paths_;
};

}  // namespace kestrelwick
