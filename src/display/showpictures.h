#pragma once

// The live display's own pictures; the button pictures both charts share are
// in chartpictures.h.

#include <QCursor>
#include <QPixmap>

// The window's 500 x 600 background: light-blue strips at the top and the
// bottom, the dark reading panel and the lighter chart panel between them.
QPixmap showFormBackground();
// Image1, 40 x 40: a magnifying glass with a plus sign.
QPixmap magnifierPicture();
// The pointer over the picture buttons: a pointing hand.
QCursor buttonPointer();
// Picture7 and Picture8, 30 x 15: a diode and a beeper symbol.
QPixmap diodePicture();
QPixmap beeperPicture();
