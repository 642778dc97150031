#pragma once
// The design editor's keyboard shortcuts: one key with exactly the listed
// modifiers (Cmd is the meta key); any other modifier held means no shortcut.
#include <Qt>

#include <optional>

enum class DesignShortcut { undo, redo, selectAll, duplicate, prepareBurn, fit, remove };

std::optional<DesignShortcut> designShortcutFor(int key, Qt::KeyboardModifiers modifiers);
