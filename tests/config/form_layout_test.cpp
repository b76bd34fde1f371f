/*
 * Checks the dialog's table of controls, as FormLayout() returns it, against what its users rely
 * on: geometry, tab order, names, starting contents, and the mapping from prompt boxes and buttons
 * to controls. Several tests walk the whole table and choose their checks by the control's kind,
 * so a new row is covered without a new test. The tab order is written out in full and has to be
 * changed together with the table. The tests read the table alone and create no window.
 */
#include "config/form_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/settings_model.h"

namespace ormisto {
namespace {

using namespace text_literals;

std::string What(const ControlLayout& layout) {
    return "control " + std::to_string(IndexOf(layout.control)) + " " + std::string(layout.name);
}

bool Overlap(const FormPlace& a, const FormPlace& b) {
    // The comparisons are strict, so places that merely touch do not overlap: with left 0 and
    // width 10 beside left 10, 10 < 10 is false.
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

TEST(FormLayoutTest, EveryControlLiesInsideTheFormAndNoTwoControlsCoverEachOther) {
    std::vector<const ControlLayout*> placed;
    for (const ControlLayout& layout : FormLayout()) {
        const FormPlace& p = layout.place;
        EXPECT_GE(p.left, 0) << What(layout);
        EXPECT_GE(p.top, 0) << What(layout);
        EXPECT_LE(p.left + p.width, kFormClientWidth) << What(layout);
        EXPECT_LE(p.top + p.height, kFormClientHeight) << What(layout);
        // A control that takes no focus has to lie inside the form, but may cover others, as a
        // frame does around its group.
        if (!Focusable(layout.kind)) continue;
        EXPECT_GT(p.width, 0) << What(layout);
        EXPECT_GT(p.height, 0) << What(layout);
        // Comparing with the earlier controls is enough to meet each pair once.
        for (const ControlLayout* other : placed)
            EXPECT_FALSE(Overlap(p, other->place)) << What(layout) << " covers " << What(*other);
        placed.push_back(&layout);
    }
}

// The Win32 view creates the controls in the table's order, which is its tab
// order; a text or frame among them would only be skipped, but the order the
// operator tabs through is the table's.
TEST(FormLayoutTest, TheFocusableControlsComeFirstInTheFormsTabOrder) {
    std::vector<FormControl> focusable;
    bool textsBegun = false;
    for (const ControlLayout& layout : FormLayout()) {
        if (!Focusable(layout.kind)) {
            textsBegun = true;
            continue;
        }
        // The flag is not cleared again, so one text placed too early is reported for each
        // focusable control after it.
        EXPECT_FALSE(textsBegun) << What(layout) << " comes after a text";
        focusable.push_back(layout.control);
    }
    const std::vector<FormControl> tabOrder = {
        FormControl::ConsoleList,   FormControl::Add,
        FormControl::Delete,        FormControl::Ok,
        FormControl::Cancel,        FormControl::NozzlePrompt,
        FormControl::ConfirmPrompt, FormControl::Port,
        FormControl::Device,        FormControl::Dispenser,
        FormControl::NozzleGrid,    FormControl::Apply,
        FormControl::PinPrompt,     FormControl::Speed,
        FormControl::PaymentKinds,  FormControl::PaymentKindId};
    EXPECT_EQ(focusable, tabOrder);
}

TEST(FormLayoutTest, NamesFindOneControlEach) {
    std::set<std::string_view> names;
    for (const ControlLayout& layout : FormLayout())
        if (!layout.name.empty()) {
            // insert().second is false for a name already in the set. Empty names are left out,
            // since controls without focus may go unnamed.
            EXPECT_TRUE(names.insert(layout.name).second) << What(layout);
        }
    for (const ControlLayout& layout : FormLayout())
        if (Focusable(layout.kind)) {
            EXPECT_FALSE(layout.name.empty()) << What(layout);
        }
}

// The settings model reads the port box's chosen entry as the port number.
TEST(FormLayoutTest, ThePortBoxOffersNoPortThenThePortsByNumberAtTheirIndex) {
    const auto entries = LayoutOf(FormControl::Port).entries;
    // Entry 0 means no port, so port n sits at entry n and the table has one entry more than there
    // are ports. ASSERT stops the test here, before a short table is indexed out of range.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kFixedPortEntries) + 1);
    EXPECT_EQ(entries[0], "НЕТ"_cp);
    for (int port = 1; port <= kFixedPortEntries; ++port)
        EXPECT_EQ(entries[static_cast<std::size_t>(port)], std::to_string(port));
}

TEST(FormLayoutTest, ListsAndEditorsStartWithinWhatTheyOffer) {
    for (const ControlLayout& layout : FormLayout()) {
        switch (layout.kind) {
            case ControlKind::ConsoleList:
                // For this kind the entries go with the column widths one to one.
                EXPECT_EQ(layout.entries.size(), kListColumnWidths.size()) << What(layout);
                break;
            case ControlKind::EditableCombo:
            case ControlKind::DropDownList:
            case ControlKind::KindList:
                EXPECT_FALSE(layout.entries.empty()) << What(layout);
                break;
            case ControlKind::NumberEditor:
                // Together the two checks give min <= initial <= max.
                EXPECT_LE(layout.range.min, layout.range.initial) << What(layout);
                EXPECT_LE(layout.range.initial, layout.range.max) << What(layout);
                break;
            default:
                break;
        }
    }
    EXPECT_EQ(LayoutOf(FormControl::Device).range.max, kMaxDeviceNumber);
    EXPECT_EQ(LayoutOf(FormControl::Dispenser).range.max, kInitialDispenserMax);
}

TEST(FormLayoutTest, PromptBoxesAndButtonsAreTheirOwnControlsOfTheirKind) {
    // One set serves both loops, so a button may not share its control with a prompt box either.
    std::set<FormControl> seen;
    for (const PromptBox box : {PromptBox::Pin, PromptBox::Nozzle, PromptBox::Confirm}) {
        EXPECT_EQ(LayoutOf(ControlOf(box)).kind, ControlKind::CheckBox);
        EXPECT_TRUE(seen.insert(ControlOf(box)).second);
    }
    for (const FormButton button : {FormButton::Apply, FormButton::Ok, FormButton::Add}) {
        const ControlKind kind = LayoutOf(ControlOf(button)).kind;
        // Either button kind passes here; Apply alone is held to DefaultButton below.
        EXPECT_TRUE(kind == ControlKind::Button || kind == ControlKind::DefaultButton);
        EXPECT_TRUE(seen.insert(ControlOf(button)).second);
    }
    EXPECT_EQ(LayoutOf(FormControl::Apply).kind, ControlKind::DefaultButton);
}

}  // namespace
}  // namespace ormisto
