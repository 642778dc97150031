/*
 * Sorts a key press by its modifiers into plain, command or shifted command, then matches the key
 * within that group. It keeps no state, and a press that matches nothing yields nullopt.
 */
#include "design/design_shortcuts.h"

std::optional<DesignShortcut> designShortcutFor(int key, Qt::KeyboardModifiers modifiers) {
  // The keypad flag says where a key sits, not that a modifier is held.
  const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
  if (held == Qt::NoModifier) {
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) return DesignShortcut::remove;
    return std::nullopt;
  }
  // The modifiers are compared for equality, not tested bit by bit, so Ctrl+Alt+Z is no command
  // and yields nothing.
  const bool command = held == Qt::ControlModifier || held == Qt::MetaModifier;
  const bool shiftedCommand =
      held == (Qt::ControlModifier | Qt::ShiftModifier) || held == (Qt::MetaModifier | Qt::ShiftModifier);
  if (shiftedCommand) return key == Qt::Key_Z ? std::optional(DesignShortcut::redo) : std::nullopt;
  if (!command) return std::nullopt;
  switch (key) {
    case Qt::Key_Z:
      return DesignShortcut::undo;
    case Qt::Key_A:
      return DesignShortcut::selectAll;
    case Qt::Key_D:
      return DesignShortcut::duplicate;
    case Qt::Key_B:
      return DesignShortcut::prepareBurn;
    case Qt::Key_0:
      return DesignShortcut::fit;
    default:
      return std::nullopt;
  }
}
