#pragma once
// A unit's texts (company name, meter location, meter ID, labels, profile
// names) are Windows-1252 bytes, and so are the model's own texts (the
// degree sign). Every program converts at its edges, through this one
// table, both ways: bytes to UTF-8 for whatever shows them (terminals,
// widgets, JSON, reports), and what a person types back to bytes, refusing a
// character the code page lacks rather than sending UTF-8 to the unit.
//
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) show as U+FFFD; no character converts back to them, so an edge that
// must keep a unit's bytes keeps the text it showed rather than converting
// it again.
#include <string>
#include <string_view>

// What U+FFFD stands for when it comes from a byte: a character the table
// does not define.
constexpr char32_t kReplacementCharacter = 0xFFFD;
// Refused "character" for input that is not UTF-8 at all.
constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// The character of one byte: U+FFFD for the five undefined ones.
char32_t Cp1252ToUnicode(unsigned char byte);
// The byte of one character; false when the code page lacks it.
bool UnicodeToCp1252(char32_t character, unsigned char& byte);

// Windows-1252 bytes as UTF-8.
std::string Cp1252ToUtf8(std::string_view cp1252);
// UTF-8 as Windows-1252 bytes into cp1252. False, with cp1252 untouched, when
// the text holds a character the code page lacks (*pRefused is the first
// one) or is not UTF-8 (*pRefused is kNotUtf8).
bool Utf8ToCp1252(std::string_view utf8, std::string& cp1252, char32_t* pRefused = nullptr);

// The message for a text refused for `refused`, naming the field it was
// typed into and the character, e.g.
// Company Name: the unit cannot hold "Ā" (U+0100); its texts are Windows-1252.
std::string UnitTextRefusal(std::string_view field, char32_t refused);
// Utf8ToCp1252 for a text typed into `field`: false with UnitTextRefusal's
// message in error (cp1252 untouched).
bool UnitTextFromUtf8(std::string_view typed, std::string_view field, std::string& cp1252,
                      std::string& error);
