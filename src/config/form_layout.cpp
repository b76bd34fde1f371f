/*
 * Holds the dialog's fixed layout as one compile-time table and gives it out whole or one row at a
 * time. The string arrays come first because the rows keep spans into them. A row's position
 * equals its control's enumerator value, and a static assertion stops the build when that is no
 * longer so. LayoutOf relies on this to index the table without a search. Nothing here changes at
 * run time, so references and spans into the table hold for the whole program.
 */
#include "config/form_layout.h"

#include "base/text.h"
#include "config/settings_model.h"

namespace ormisto {

using namespace text_literals;

// A namespace-scope const has internal linkage by default; the extern declaration in the header is
// what lets the views link to this one.
const std::string_view kFormTitle = "Настройка связи с пультами  \"Лумра\""_cp;

namespace {

// The position of a title is the column number: the views put text c of a row under title c.
constexpr std::array<std::string_view, 4> kListTitles = {"№"_cp, "Порт"_cp, "Уст №"_cp,
                                                         "колонка"_cp};
// Entry n stands for port n and entry 0 for no port, so an entry index doubles as a port number:
// index 7 shows "7". Ports above the fixed ones are appended after these by the view.
constexpr std::array<std::string_view, kFixedPortEntries + 1> kPortEntries = {
    "НЕТ"_cp, "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
// The first entry is the one chosen at the start, here 9600, so reordering the list changes that
// initial choice.
constexpr std::array<std::string_view, 5> kSpeeds = {"9600", "19200", "38400", "57600", "115200"};
// Until the station's payment kinds are read.
constexpr std::array<std::string_view, 1> kNoPaymentKind = {"НЕТ"_cp};

// A row gives only what differs from the defaults of ControlLayout. PortLabel, for example, names
// no kind and no size, so it is a Label at 201, 17 and as large as its caption. The spans in
// .entries refer to the arrays above, which therefore need static storage.
constexpr std::array<ControlLayout, kFormControls> kLayout = {{
    {.control = FormControl::ConsoleList,
     .kind = ControlKind::ConsoleList,
     .name = "lvLUList",
     .place = {8, 8, 179, 262},
     .entries = kListTitles},
    {.control = FormControl::Add,
     .kind = ControlKind::Button,
     .name = "bbFvAdd",
     .caption = "+",
     .place = {8, 271, 33, 25},
     .hint = "Добавить пульт"_cp},
    {.control = FormControl::Delete,
     .kind = ControlKind::Button,
     .name = "bbLuDel",
     .caption = "-",
     .place = {47, 271, 33, 25},
     .hint = "Удалить пульт"_cp},
    {.control = FormControl::Ok,
     .kind = ControlKind::Button,
     .name = "btOk",
     .caption = "Применить"_cp,
     .place = {227, 350, 100, 29}},
    {.control = FormControl::Cancel,
     .kind = ControlKind::Button,
     .name = "BitBtn4",
     .caption = "Отменить"_cp,
     .place = {344, 350, 101, 29}},
    {.control = FormControl::NozzlePrompt,
     .kind = ControlKind::CheckBox,
     .name = "cbQNP",
     .caption = "Выводить запрос выбора ГСМ/пистолета"_cp,
     .place = {201, 223, 231, 17}},
    {.control = FormControl::ConfirmPrompt,
     .kind = ControlKind::CheckBox,
     .name = "cbQCF",
     .caption = "Выводить запрос на подтверждение"_cp,
     .place = {201, 245, 231, 17}},
    {.control = FormControl::Port,
     .kind = ControlKind::EditableCombo,
     .name = "cbLuCOM",
     .place = {305, 14, 54, 21},
     .entries = kPortEntries},
    // The device number is one byte on the line; the dispenser number runs
    // from 1 to 100 until the first import says how many there are.
    {.control = FormControl::Device,
     .kind = ControlKind::NumberEditor,
     .name = "edLuN",
     .place = {305, 38, 54, 21},
     .range = {0, kMaxDeviceNumber, 0}},
    {.control = FormControl::Dispenser,
     .kind = ControlKind::NumberEditor,
     .name = "edLuKol",
     .place = {305, 63, 54, 21},
     .range = {1, kInitialDispenserMax, 1}},
    {.control = FormControl::NozzleGrid,
     .kind = ControlKind::NozzleGrid,
     .name = "sgLuPist",
     .place = {272, 106, 158, 80}},
    {.control = FormControl::Apply,
     .kind = ControlKind::DefaultButton,
     .name = "btApply",
     .caption = "Установить"_cp,
     .place = {344, 268, 96, 25}},
    {.control = FormControl::PinPrompt,
     .kind = ControlKind::CheckBox,
     .name = "cbQPI",
     .caption = "Выводить запрос на ввод пинкода"_cp,
     .place = {201, 201, 231, 17}},
    {.control = FormControl::Speed,
     .kind = ControlKind::DropDownList,
     .name = "cbChanellSpeed",
     .place = {98, 308, 79, 21},
     .entries = kSpeeds},
    {.control = FormControl::PaymentKinds,
     .kind = ControlKind::KindList,
     .name = "cbVidOpl",
     .place = {252, 308, 143, 21},
     .entries = kNoPaymentKind},
    {.control = FormControl::PaymentKindId,
     .kind = ControlKind::DigitBox,
     .name = "edVO",
     .caption = "4",
     .place = {412, 308, 31, 21}},
    {.control = FormControl::PortLabel, .caption = "COM порт"_cp, .place = {201, 17}},
    {.control = FormControl::DeviceLabel, .caption = "№ устройства"_cp, .place = {201, 41}},
    {.control = FormControl::DispenserLabel, .caption = "Колонка"_cp, .place = {201, 66}},
    {.control = FormControl::NozzlesLabel, .caption = "Пистолеты"_cp, .place = {201, 90}},
    {.control = FormControl::GridTitles,
     .caption = "№              Имя ГСМ    "_cp,
     .place = {284, 90}},
    {.control = FormControl::SpeedLabel, .caption = "скорость обмена"_cp, .place = {8, 311}},
    {.control = FormControl::PaymentKindLabel, .caption = "Вид оплаты"_cp, .place = {191, 311}},
    {.control = FormControl::IdLabel, .caption = "ID", .place = {399, 311}},
    // As large as its two lines: in a box of 138 x 22 the faces that stand
    // in for "Small Fonts" where it is missing cut the ends off the lines.
    {.control = FormControl::ApplyNote,
     .kind = ControlKind::Note,
     .name = "Label9",
     .caption = "Примените настроеки текущего\nустаройства нажав кнопку     ->"_cp,
     .place = {200, 269},
     .look = NoteLook::Navy},
    {.control = FormControl::RestartNote,
     .kind = ControlKind::Note,
     .name = "Label10",
     .caption = "Для полноценного применения измененных настроек необходимо перезапусть ВЕЛОН"_cp,
     .place = {8, 329, 431, 14},
     .look = NoteLook::Red},
    {.control = FormControl::Panel,
     .kind = ControlKind::Panel,
     .name = "Panel",
     .place = {193, 8, 250, 289}},
    {.control = FormControl::UpperRule,
     .kind = ControlKind::Rule,
     .name = "Bevel1",
     .place = {4, 300, 439, 2}},
    {.control = FormControl::LowerRule,
     .kind = ControlKind::Rule,
     .name = "Bevel2",
     .place = {4, 343, 439, 2}},
}};

// Checks at compile time that row i describes the control whose enumerator value is i.
constexpr bool InEnumOrder() {
    // A dropped row is caught too: the rows after it move up and the last slot is filled with
    // defaults, whose control is ConsoleList. Slot 28 then holds index 0 and the comparison fails.
    for (std::size_t i = 0; i < kLayout.size(); ++i)
        if (IndexOf(kLayout[i].control) != i) return false;
    return true;
}
// A new enumerator needs a row at the same position and a higher kFormControls, which sets the
// table's size.
static_assert(InEnumOrder(), "the layout lists the controls in the order of FormControl");

}  // namespace

// The span's fixed extent lets a caller size its own per-control arrays with kFormControls and
// index them alike.
std::span<const ControlLayout, kFormControls> FormLayout() {
    return kLayout;
}

// Takes the enumerator value as the row number; a value cast from outside the enumeration would
// read past the table.
const ControlLayout& LayoutOf(FormControl control) {
    return kLayout[IndexOf(control)];
}

}  // namespace ormisto
