#pragma once
// The "Add Text" sheet: a text box, the font family and the size in mm; its
// "Add" puts the text into the design and remembers the family and the size.
#include <string>

class QWidget;

// Opens the sheet over `owner`'s window and returns at once.
void showAddTextSheet(QWidget* owner);

// The text that "Add" sends: line breaks at the start and the end removed.
std::string addTextString(const std::string& typed);
