#pragma once

#include <QByteArray>
#include <QString>

namespace kestrelwick {

// Replaces the file at `path` with `bytes` in one step (a temporary file renamed over it), making
// the directory when it is missing. Readers see the old file or the new one, never a part.
bool writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace kestrelwick
