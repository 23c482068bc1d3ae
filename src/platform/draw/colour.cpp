/*
 * Turns a VbColour into Rgb. System colours map by their low byte to fixed values, with unknown
 * ones giving black. Others unpack, so 0x0000FFFF gives {255,255,0}.
 */
#include "platform/draw/colour.h"

Rgb toRgb(VbColour colour)
{
    if (colour & 0x80000000u) {
        switch (colour & 0xFFu) {
        case 0x04: return {240, 240, 240}; // menu
        case 0x05: return {255, 255, 255}; // window background
        case 0x08: return {0, 0, 0};       // window text
        case 0x0C: return {171, 171, 171}; // application workspace
        case 0x0F: return {240, 240, 240}; // button face
        default: return {0, 0, 0};
        }
    }
    return {int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)};
}
