#pragma once
// Resource numbers shared by the resource script and the code.
#define ORVA_ICON_RESOURCE 101
