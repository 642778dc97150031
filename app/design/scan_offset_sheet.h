#pragma once
// The two-way engraving offsets of the profile in use: one measured offset
// per speed. The sheet edits a copy of the rows; only "Save" stores them,
// ordered by speed.
#include "json.h"

class QWidget;

// The rows as saved: by speed, lowest first, rows of one speed in the order
// they were entered.
Json sortedOffsetRows(Json rows);

// The sheet's working copy of a profile's `scanOffsets`: its rows, each with an
// id of its own.
Json workingOffsetRows(const Json& scanOffsets);

// Opens the sheet over `owner`'s window and returns at once.
void showScanOffsetSheet(QWidget* owner);
