/*
 * Vectors and plain members take the place of the window controls, so a test can set a control up
 * by writing its fields and read back what the model put there. The code under test goes through
 * the overrides, while direct writes to the public fields bypass their range checks. In the lists
 * an index of -1 means that nothing is selected.
 */
#pragma once
// The dialog's controls as plain containers, behaving as the real ones do where
// the model and the import rely on it: clearing a list drops its selection, a
// selection outside the list is none.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "config/dialog_views.h"

namespace ormisto::test {

class FakeConsoleList : public ConsoleListView {
  public:
    void Clear() override {
        rows.clear();
        selected = -1;
    }
    void AddRow(const std::array<std::string, 4>& texts) override { rows.push_back(texts); }
    int RowCount() const override { return static_cast<int>(rows.size()); }
    int SelectedIndex() const override { return selected; }
    void SetSelectedIndex(int index) override {
        // The rows must be there first: with 3 rows, 2 is kept and 3 becomes -1.
        selected = index >= 0 && index < RowCount() ? index : -1;
    }

    std::vector<std::array<std::string, 4>> rows;
    int selected = -1;
};

class FakeSpeedList : public SpeedListView {
  public:
    void SelectText(std::string_view text) override {
        // Reset before the search, so a text that is not among the entries leaves nothing
        // selected. With equal entries the last one wins.
        selected = -1;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i] == text) selected = static_cast<int>(i);
    }
    std::string SelectedText() const override {
        return selected < 0 ? std::string() : entries[static_cast<std::size_t>(selected)];
    }
    void AddEntry(std::string_view text) override { entries.emplace_back(text); }

    std::vector<std::string> entries{"9600", "19200", "38400", "57600", "115200"};
    int selected = 0;  // the dialog starts on "9600"
};

class FakeTextBox : public TextBoxView {
  public:
    explicit FakeTextBox(std::string initial = "") : text(std::move(initial)) {}
    std::string Text() const override { return text; }
    void SetText(std::string_view value) override { text = value; }

    std::string text;
};

class FakePaymentKinds : public PaymentKindView {
  public:
    void Clear() override {
        entries.clear();
        selected = -1;
    }
    void AddEntry(std::string_view name, int32_t id) override {
        entries.emplace_back(std::string(name), id);
    }
    int EntryCount() const override { return static_cast<int>(entries.size()); }
    int32_t EntryId(int index) const override {
        // at() throws std::out_of_range for an index outside the entries; the cast turns -1 into a
        // huge one.
        return entries.at(static_cast<std::size_t>(index)).second;
    }
    void SelectIndex(int index) override {
        selected = index >= 0 && index < EntryCount() ? index : -1;
    }

    std::vector<std::pair<std::string, int32_t>> entries;
    int selected = -1;
};

}  // namespace ormisto::test
