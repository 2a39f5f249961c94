#pragma once

#include <QImage>
#include <QList>

namespace kestrelwick {

// The tray item's icon: a clock face showing a time with its hour and minute hands. A white face
// in a blue ring with dark hands, so that it reads on light and dark panels alike.
QImage clockFaceIcon(int hour, int minute, int size);

// The face at each size hosts pick from (16 to 32 px); each drawn at its size, not scaled.
QList<QImage> clockFaceIcons(int hour, int minute);

}  // namespace kestrelwick
