#pragma once

#include <string>

// The one number-to-text rule of the program: shortest decimal form with at
// most 15 significant digits, no trailing zeros, no separator for a whole
// number, "0" before the separator below 1, "-" for negatives, no grouping,
// and the user's decimal separator.
std::string numberText(double x);

// The same digits with a period whatever the user's settings (CSV values).
std::string numberTextWithPoint(double x);
// The same, written at out, which has room for 32 characters (the CSV
// writer's inner loop); answers the end of what was written.
char* writeNumberTextWithPoint(char* out, double x);
