#pragma once

// The button pictures that both trend charts show; the graph window's image
// lists hold the same pictures as the live display's.

#include <QPixmap>

// ImageList1, 60 x 21 pixels: 1..5 first, previous, centre/last, next, last
// in blue on a light grey face; 6..10 the same on a yellow-green face.
QPixmap pageButtonPicture(int index);
// ImageList2, 40 x 40 pixels: 1 arrows together pressed, 2 arrows apart
// raised, 3 arrows apart pressed, 4 arrows together raised.
QPixmap scaleButtonPicture(int index);
