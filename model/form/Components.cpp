/*
 * Implements how form controls change state and how their properties are read and written as text.
 * SetProperty parses the text and mostly hands it to the same setter that code calls directly, so
 * clamping and events work alike on both paths. A setter typically returns early when nothing
 * changes, stores the new value, calls Changed and then fires the control's event. Property names
 * are compared in upper case, and a name that a class doesn't know is passed on to Component,
 * which answers nullopt or false.
 */
#include "model/form/Components.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace orbelune::form {

namespace {

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Leaves out untouched when it returns false, so callers can refuse a bad value without having
// changed anything.
bool parseBool(const std::string& v, bool& out) {
    const std::string u = upper(v);
    if (u == "TRUE" || u == "1") { out = true; return true; }
    if (u == "FALSE" || u == "0") { out = false; return true; }
    return false;
}

bool parseInt(const std::string& v, int& out) {
    // Without this test an empty string would pass as 0: strtol stops at once, on the terminating
    // zero that the check below takes for success.
    if (v.empty()) return false;
    char* end = nullptr;
    const long r = std::strtol(v.c_str(), &end, 10);
    // The whole text must be used up: "12" passes, while "12px" and "12 " are refused.
    if (*end != '\0') return false;
    out = static_cast<int>(r);
    return true;
}

// Accepts '.' or ',' as the decimal separator.
bool parseDouble(std::string v, double& out) {
    if (v.empty()) return false;
    // As ',' becomes '.', a thousands separator can't be used: "1,5" is 1.5, but "1,234.5" becomes
    // "1.234.5" and is refused for the ".5" left over.
    std::replace(v.begin(), v.end(), ',', '.');
    std::istringstream is(v);
    // The classic locale fixes '.' as the decimal point, whatever the program's global locale is.
    is.imbue(std::locale::classic());
    double d;
    is >> d;
    if (is.fail() || !is.eof()) {
        // trailing blanks are tolerated
        std::string rest;
        // The state is cleared so that the rest can be read after a failed number. With "mm" the
        // stream would otherwise refuse to read, rest would stay empty and the text would pass.
        is.clear();
        is >> rest;
        if (!rest.empty()) return false;
    }
    out = d;
    return true;
}

// Puts a line break between items but none after the last; an empty list gives an empty string.
std::string lines(const std::vector<std::string>& l) {
    std::string s;
    for (size_t i = 0; i < l.size(); ++i) {
        if (i) s += "\n";
        s += l[i];
    }
    return s;
}

std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < s.size(); ++i) {
        // Dropping '\r' makes Windows and Unix line ends give the same lines.
        if (s[i] == '\r') continue;
        if (s[i] == '\n') { out.push_back(cur); cur.clear(); }
        else cur += s[i];
    }
    // A final line break closes the last line and doesn't open another: "a\nb" and "a\nb\n" both
    // give two lines. An empty string gives none.
    if (!cur.empty() || (!s.empty() && s.back() != '\n')) out.push_back(cur);
    return out;
}

}  // namespace

std::optional<std::string> Component::GetProperty(const std::string& prop) const {
    const std::string p = upper(prop);
    if (p == "CAPTION") return caption_;
    if (p == "HINT") return hint_;
    if (p == "TAG") return std::to_string(Tag);
    if (p == "ENABLED") return std::string(enabled_ ? "True" : "False");
    if (p == "VISIBLE") return std::string(visible_ ? "True" : "False");
    return std::nullopt;
}

bool Component::SetProperty(const std::string& prop, const std::string& value) {
    const std::string p = upper(prop);
    if (p == "CAPTION") { SetCaption(value); return true; }
    if (p == "HINT") { SetHint(value); return true; }
    // Parsed straight into Tag, so neither Changed nor an event follows.
    if (p == "TAG") return parseInt(value, Tag);
    bool b;
    // A value that is no boolean fails this test and falls through to the final return false.
    if (p == "ENABLED" && parseBool(value, b)) { SetEnabled(b); return true; }
    if (p == "VISIBLE" && parseBool(value, b)) { SetVisible(b); return true; }
    return false;
}

void CheckBox::SetChecked(bool b) {
    // Stops event loops: a handler that sets the box to the state it already has fires no second
    // OnClick.
    if (b == checked_) return;
    checked_ = b;
    Changed();
    OnClick();
}

std::optional<std::string> CheckBox::GetProperty(const std::string& prop) const {
    const std::string p = upper(prop);
    if (p == "CHECKED") return std::string(checked_ ? "True" : "False");
    if (p == "ALIGNMENT") return Alignment;
    return Component::GetProperty(prop);
}

bool CheckBox::SetProperty(const std::string& prop, const std::string& value) {
    const std::string p = upper(prop);
    bool b;
    if (p == "CHECKED") { if (!parseBool(value, b)) return false; SetChecked(b); return true; }
    if (p == "ALIGNMENT") {
        // Unlike property names, these two values must match in case.
        if (value != "taLeftJustify" && value != "taRightJustify") return false;
        if (value != Alignment) { Alignment = value; Changed(); }
        return true;
    }
    return Component::SetProperty(prop, value);
}

std::optional<std::string> MenuItem::GetProperty(const std::string& prop) const {
    if (upper(prop) == "CHECKED") return std::string(checked_ ? "True" : "False");
    return Component::GetProperty(prop);
}

bool MenuItem::SetProperty(const std::string& prop, const std::string& value) {
    bool b;
    if (upper(prop) == "CHECKED") { if (!parseBool(value, b)) return false; SetChecked(b); return true; }
    return Component::SetProperty(prop, value);
}

void TrackBar::clampAndNotify() {
    const int old = position_;
    // std::clamp needs an upper bound no lower than the lower one, hence the max. With min_ 5 and
    // max_ 0 the position becomes 5.
    position_ = std::clamp(position_, min_, std::max(min_, max_));
    // Called even if the position stays, because the range itself has changed.
    Changed();
    if (position_ != old) OnChange();
}

void TrackBar::SetPosition(int p) {
    // Clamping comes before the comparison, so asking for 50 at position 10 of a range 0 to 10
    // does nothing.
    const int clamped = std::clamp(p, min_, std::max(min_, max_));
    if (clamped == position_) return;
    position_ = clamped;
    Changed();
    OnChange();
}

void TrackBar::SetMin(int m) { min_ = m; clampAndNotify(); }
void TrackBar::SetMax(int m) { max_ = m; clampAndNotify(); }
// Stores both ends before clamping once. Going from 20..30 at 25 to 0..5 fires OnChange once,
// whereas SetMax(5) followed by SetMin(0) would move the slider to 20 and then to 5, firing twice.
void TrackBar::SetRange(int mn, int mx) { min_ = mn; max_ = mx; clampAndNotify(); }

std::optional<std::string> TrackBar::GetProperty(const std::string& prop) const {
    const std::string p = upper(prop);
    if (p == "POSITION") return std::to_string(position_);
    if (p == "MIN") return std::to_string(min_);
    if (p == "MAX") return std::to_string(max_);
    return Component::GetProperty(prop);
}

bool TrackBar::SetProperty(const std::string& prop, const std::string& value) {
    const std::string p = upper(prop);
    int v;
    // The position is clamped to the current range and true is returned even so; when several
    // properties are restored, MIN and MAX must come before POSITION.
    if (p == "POSITION") { if (!parseInt(value, v)) return false; SetPosition(v); return true; }
    if (p == "MIN") { if (!parseInt(value, v)) return false; SetMin(v); return true; }
    if (p == "MAX") { if (!parseInt(value, v)) return false; SetMax(v); return true; }
    return Component::SetProperty(prop, value);
}

void RangeSlider::SetRange(int mn, int mx) {
    min_ = mn;
    max_ = std::max(mn, mx);
    // Pulls the two positions into the new range, firing the change events only if one of them
    // moves.
    SetPositions(lo_, hi_);
    Changed();
}

void RangeSlider::SetPositions(int lo, int hi) {
    lo = std::clamp(lo, min_, max_);
    // Clamping hi from lo upwards keeps the positions from crossing: in a range 0 to 100, (60, 40)
    // becomes (60, 60).
    hi = std::clamp(hi, lo, max_);
    if (lo == lo_ && hi == hi_) return;
    // Fired before the positions are stored, so a handler can still read the old ones.
    OnBeforeChange();
    lo_ = lo;
    hi_ = hi;
    Changed();
    OnChange();
}

std::optional<std::string> RangeSlider::GetProperty(const std::string& prop) const {
    const std::string p = upper(prop);
    if (p == "MINPOSITION") return std::to_string(lo_);
    if (p == "MAXPOSITION") return std::to_string(hi_);
    return Component::GetProperty(prop);
}

bool RangeSlider::SetProperty(const std::string& prop, const std::string& value) {
    const std::string p = upper(prop);
    int v;
    if (p == "MINPOSITION") { if (!parseInt(value, v)) return false; SetMinPosition(v); return true; }
    if (p == "MAXPOSITION") { if (!parseInt(value, v)) return false; SetMaxPosition(v); return true; }
    return Component::SetProperty(prop, value);
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int SpinEdit::AsInteger() const { return static_cast<int>(std::nearbyint(value_)); }

void SpinEdit::SetValue(double v) {
    // Equal limits, such as 0 and 0, mean that the value is not limited.
    if (MaxValue > MinValue) v = std::clamp(v, MinValue, MaxValue);
    if (!IsFloat) v = std::nearbyint(v);
    if (v == value_) return;
    // The old text is kept because OnChange depends on what is shown, not on the stored number.
    // With one decimal, going from 2.01 to 2.04 stores the value and calls Changed, but the text
    // stays "2.0" and OnChange isn't fired.
    const std::string before = Text();
    value_ = v;
    Changed();
    if (Text() != before) OnChange();
}

std::string SpinEdit::Text() const {
    if (!IsFloat) return std::to_string(static_cast<long long>(std::nearbyint(value_)));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", Decimals, value_);
    return buf;
}

std::optional<std::string> SpinEdit::GetProperty(const std::string& prop) const {
    const std::string p = upper(prop);
    if (p == "VALUE") {
        if (!IsFloat) return Text();
        char buf[64];
        // VALUE gives up to 15 significant digits, so 2.04 shown with one decimal is read as
        // "2.04" here but as "2.0" through TEXT.
        std::snprintf(buf, sizeof buf, "%.15g", value_);
        return std::string(buf);
    }
    if (p == "TEXT") return Text();
    return Component::GetProperty(prop);
}

bool SpinEdit::SetProperty(const std::string& prop, const std::string& value) {
    const std::string p = upper(prop);
    double d;
    if (p == "VALUE" || p == "TEXT") { if (!parseDouble(value, d)) return false; SetValue(d); return true; }
    return Component::SetProperty(prop, value);
}

void Edit::SetText(const std::string& s) {
    if (s == text_) return;
    text_ = s;
    Changed();
    OnChange();
}

std::optional<std::string> Edit::GetProperty(const std::string& prop) const {
    if (upper(prop) == "TEXT") return text_;
    return Component::GetProperty(prop);
}

bool Edit::SetProperty(const std::string& prop, const std::string& value) {
    if (upper(prop) == "TEXT") { SetText(value); return true; }
    return Component::SetProperty(prop, value);
}

void ItemsControl::SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    // An index that still fits is kept, even if another item now stands there. The cast keeps the
    // comparison signed, so that -1 isn't turned into a huge number.
    if (index_ >= static_cast<int>(items_.size())) index_ = -1;
    Changed();
}

void ItemsControl::SetItemIndex(int i) {
    // An index out of range clears the selection instead of failing.
    if (i < -1 || i >= static_cast<int>(items_.size())) i = -1;
    if (i == index_) return;
    index_ = i;
    // Text_ keeps the last chosen item, so Text() still returns it after the index goes to -1.
    if (i >= 0) text_ = items_[i];
    Changed();
    if (FiresOnSet) OnChange();
}

std::string ItemsControl::Text() const {
    if (index_ >= 0 && index_ < static_cast<int>(items_.size())) return items_[index_];
    return text_;
}

void ItemsControl::SetText(const std::string& s) {
    // The first exact match is selected through SetItemIndex, which may fire OnChange. Text that
    // matches no item is stored as free text with index -1 and fires no OnChange.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == s) { SetItemIndex(static_cast<int>(i)); return; }
    text_ = s;
    if (index_ != -1) { index_ = -1; }
    Changed();
}

std::optional<std::string> ItemsControl::GetProperty(const std::string& prop) const {
    const std::string p = upper(prop);
    if (p == "ITEMINDEX" || p == "TABINDEX") return std::to_string(index_);
    if (p == "TEXT") return Text();
    if (p == "ITEMS" || p == "TABS") return lines(items_);
    return Component::GetProperty(prop);
}

bool ItemsControl::SetProperty(const std::string& prop, const std::string& value) {
    const std::string p = upper(prop);
    int v;
    if (p == "ITEMINDEX" || p == "TABINDEX") { if (!parseInt(value, v)) return false; SetItemIndex(v); return true; }
    if (p == "TEXT") { SetText(value); return true; }
    if (p == "ITEMS" || p == "TABS") {
        const int keep = index_;
        SetItems(splitLines(value));
        // With index 2 and a new list of two items, the selection stays at the -1 that SetItems
        // gave it.
        if (keep < static_cast<int>(items_.size())) index_ = keep;
        return true;
    }
    return Component::SetProperty(prop, value);
}

std::optional<std::string> Memo::GetProperty(const std::string& prop) const {
    const std::string p = upper(prop);
    if (p == "LINES" || p == "ITEMS" || p == "TEXT") return lines(lines_);
    return Component::GetProperty(prop);
}

bool Memo::SetProperty(const std::string& prop, const std::string& value) {
    const std::string p = upper(prop);
    if (p == "LINES" || p == "ITEMS" || p == "TEXT") { SetLines(splitLines(value)); return true; }
    return Component::SetProperty(prop, value);
}

// Returns the first series with this exact name or appends one, so a misspelt name creates a
// series instead of failing. Use the reference at once, since a later append may move the list's
// elements.
Chart::Series& Chart::SeriesNamed(const std::string& name) {
    for (auto& s : SeriesList)
        if (s.name == name) return s;
    SeriesList.emplace_back();
    SeriesList.back().name = name;
    return SeriesList.back();
}

std::optional<std::string> FileDialog::GetProperty(const std::string& prop) const {
    const std::string p = upper(prop);
    if (p == "FILENAME") return FileName;
    if (p == "FILTERINDEX") return std::to_string(FilterIndex);
    if (p == "INITIALDIR") return InitialDir;
    if (p == "FILTER") return Filter;
    if (p == "DEFAULTEXT") return DefaultExt;
    if (p == "TITLE") return Title;
    return Component::GetProperty(prop);
}

bool FileDialog::SetProperty(const std::string& prop, const std::string& value) {
    const std::string p = upper(prop);
    if (p == "FILENAME") { FileName = value; return true; }
    // Text that is no integer leaves FilterIndex as it was. The dialog's properties are plain
    // fields, so setting them calls no Changed and fires no event.
    if (p == "FILTERINDEX") return parseInt(value, FilterIndex);
    if (p == "INITIALDIR") { InitialDir = value; return true; }
    if (p == "FILTER") { Filter = value; return true; }
    if (p == "DEFAULTEXT") { DefaultExt = value; return true; }
    if (p == "TITLE") { Title = value; return true; }
    return Component::SetProperty(prop, value);
}

}  // namespace orbelune::form
