#pragma once
// What the settings model and the station import need from the configuration
// dialog's controls. The dialog implements these over its real controls; tests
// implement them over plain containers, so neither the model nor the import
// ever needs a window.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ormisto {

// The console list: a report list with the columns "№", "Порт", "Уст №", "колонка".
class ConsoleListView {
  public:
    virtual ~ConsoleListView() = default;
    // Removes every row; the list then has no selection.
    virtual void Clear() = 0;
    virtual void AddRow(const std::array<std::string, 4>& texts) = 0;
    virtual int RowCount() const = 0;
    // -1 when no row is selected.
    virtual int SelectedIndex() const = 0;
    // -1 clears the selection.
    virtual void SetSelectedIndex(int index) = 0;
};

// The line-speed drop-down (no free text).
class SpeedListView {
  public:
    virtual ~SpeedListView() = default;
    // Selects the entry whose text equals the given one; none when no entry does.
    virtual void SelectText(std::string_view text) = 0;
    // Appends an entry after the listed ones (a speed the list does not offer).
    virtual void AddEntry(std::string_view text) = 0;
    // The selected entry's text; empty when none is selected.
    virtual std::string SelectedText() const = 0;
};

// A one-line text box (the payment-kind id).
class TextBoxView {
  public:
    virtual ~TextBoxView() = default;
    virtual std::string Text() const = 0;
    virtual void SetText(std::string_view text) = 0;
};

// The payment-kind drop-down: names with an id attached to each.
class PaymentKindView {
  public:
    virtual ~PaymentKindView() = default;
    virtual void Clear() = 0;
    virtual void AddEntry(std::string_view name, int32_t id) = 0;
    virtual int EntryCount() const = 0;
    virtual int32_t EntryId(int index) const = 0;
    // -1 leaves no entry selected.
    virtual void SelectIndex(int index) = 0;
};

}  // namespace ormisto
