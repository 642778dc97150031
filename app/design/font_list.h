#pragma once
// The drop-down of font families. Its menu is never taller than 400 points,
// however many families are installed, and a family the list lacks shows as
// its hint with no entry selected.
#include <QComboBox>

#include <string>
#include <vector>

class FontList : public QComboBox {
  Q_OBJECT

 public:
  explicit FontList(QWidget* parent = nullptr);

  // Fills the list once; later calls with the same names leave it alone, so
  // an open menu is never rebuilt under the pointer.
  void setFamilies(const std::vector<std::string>& families);
  // Selects `family` when the list holds it; otherwise selects nothing and
  // shows the name as the hint.
  void showFamily(const std::string& family);

  void showPopup() override;
};
