#pragma once
// The small kit the laser tab's screens are built from, in the theme's
// colours: the white card, titles, big and link buttons, icon tiles, the
// progress bar, the one-second ticker, and the confirm and problem dialogs.
// None of them talks to the laser; screens give them values and callbacks.
// Each control has a file of its own; this one brings the whole kit.

#include "laser_buttons.h"
#include "laser_card.h"
#include "laser_dialogs.h"
#include "laser_icons.h"
#include "laser_numbers.h"
#include "laser_progress_bar.h"
#include "laser_spinners.h"
#include "laser_ticker.h"
