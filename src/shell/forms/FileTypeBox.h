#pragma once

class QComboBox;

// Fills a "Binary Data Type" list with the file types the system knows
// (fileTypeEntries), replacing its items.
void loadFileTypes(QComboBox* box);
