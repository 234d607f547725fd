// The link control's platform-free part: reading the link colours, and
// which targets it opens.
#pragma once

#include <cstdint>
#include <string>

// Reads a link colour value such as "0,128,255": red, green and blue as
// decimal numbers separated by commas. Each number is read like the C
// library's integer reading (leading blanks and a sign allowed, reading
// stops at the first other character) and gives its low 8 bits. Refused:
// a text of 12 or more characters, a missing comma, nothing after the
// second comma, and a number that reads as -1. On success `colour` holds
// red in its low byte, then green, then blue (0x00BBGGRR).
bool parseLinkColour(const std::wstring& text, uint32_t& colour);
// Whether the link opens `target`: only web addresses, "http://" or
// "https://" (any letter case) with something after it.
bool isWebAddress(const std::wstring& target);
