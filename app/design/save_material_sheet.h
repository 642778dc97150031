#pragma once
// "Save material": names a set of layer settings (material, use, notes) and
// stores it as a material preset, offered again in every layer's Materials
// menu.
#include <QString>

#include <optional>
#include <string>

#include "json.h"

class QWidget;

// The preset that Save stores: material and use trimmed, the notes as typed,
// the settings as given; nothing when the material is blank.
std::optional<Json> materialPreset(const QString& material, const QString& use, const QString& notes,
                                   const Json& settings);

// The grey rows under "Settings": (title, value) pairs for a layer map.
std::vector<std::pair<QString, QString>> materialSettingRows(const Json& settings);

// Opens the sheet over `owner`'s window and returns at once. `settings` is a
// whole layer map; `use` starts the use field.
void showSaveMaterialSheet(QWidget* owner, const Json& settings, const QString& use);
