#pragma once
// The form model: one plain object per named control of the main window.
//
// Firing rule when a value is set in code: check boxes (Checked), radio groups
// (ItemIndex), track bars (Position) and spin/edit boxes (Value/Text) fire their
// handler when the value changes; combo boxes, tab and page controls, menu items and
// speed buttons do not (their callers call the handler themselves).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Bitmap24.h"
#include "model/form/Event.h"

namespace orbelune::form {

class Component {
public:
    Component(std::string name, std::string kind) : Name(std::move(name)), Kind(std::move(kind)) {}
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const std::string Name;
    const std::string Kind;      // the class name of the original control ("TCheckBox", "TTrackBar", ...)
    std::string ParentName;      // the group or page it sits on ("" for the window)
    int Tag = 0;
    bool Focused = false;        // has the input focus (set by the bound widget)

    // Placement on its parent, where operations set it.
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    void SetBounds(int left, int top, int width, int height) {
        if (left == left_ && top == top_ && width == width_ && height == height_) return;
        left_ = left, top_ = top, width_ = width, height_ = height;
        Changed();
    }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& s) { if (s != caption_) { caption_ = s; Changed(); } }
    const std::string& Hint() const { return available_ ? hint_ : UnavailableHint; }
    void SetHint(const std::string& s) { if (s != hint_) { hint_ = s; Changed(); } }
    bool Enabled() const { return enabled_ && available_; }
    void SetEnabled(bool b) { if (b != enabled_) { enabled_ = b; Changed(); } }

    // A control whose operation this build lacks stays disabled, its hint saying so,
    // whatever the code sets; the code's own enabled state and hint are kept.
    static inline const std::string UnavailableHint = "Not available in this version";
    bool Available() const { return available_; }
    void SetAvailable(bool b) { if (b != available_) { available_ = b; Changed(); } }
    bool Visible() const { return visible_; }
    void SetVisible(bool b) { if (b != visible_) { visible_ = b; Changed(); } }

    // Properties by name (case-insensitive), as text: translation, the stored control
    // values and the layout files address components this way.
    virtual std::optional<std::string> GetProperty(const std::string& prop) const;
    // Returns false when the component has no such property or the text does not fit it.
    virtual bool SetProperty(const std::string& prop, const std::string& value);

    Event Changed;   // any property changed: the bound widget refreshes

protected:
    std::string caption_, hint_;
    bool enabled_ = true, visible_ = true, available_ = true;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

// Labels, group boxes, panels, tab sheets, buttons: caption only.
class Control : public Component {
public:
    using Component::Component;
    Event OnClick;   // buttons; fired only by Click()
    void Click() { if (Enabled()) OnClick(); }
    bool Floating = false;        // dockable panels: undocked
    uint32_t BrushColor = 0;      // shapes: fill colour, 0xRRGGBB
};

class CheckBox : public Component {
public:
    using Component::Component;
    bool Checked() const { return checked_; }
    void SetChecked(bool b);
    std::string Alignment = "taRightJustify";   // "taLeftJustify" puts the box right of the caption
    std::optional<std::string> GetProperty(const std::string& prop) const override;
    bool SetProperty(const std::string& prop, const std::string& value) override;
    Event OnClick;
private:
    bool checked_ = false;
};

// Menu items and speed buttons: Checked/Down set in code do not fire.
class MenuItem : public Component {
public:
    using Component::Component;
    bool Checked() const { return checked_; }
    void SetChecked(bool b) { if (b != checked_) { checked_ = b; Changed(); } }
    void Click() { if (Enabled()) OnClick(); }
    std::optional<std::string> GetProperty(const std::string& prop) const override;
    bool SetProperty(const std::string& prop, const std::string& value) override;
    Event OnClick;
private:
    bool checked_ = false;
};

class TrackBar : public Component {
public:
    using Component::Component;
    int Position() const { return position_; }
    void SetPosition(int p);             // clamped to Min..Max; fires OnChange when it changed
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetMin(int m);                  // may move Position (and fire)
    void SetMax(int m);                  // may move Position (and fire)
    void SetRange(int mn, int mx);
    std::optional<std::string> GetProperty(const std::string& prop) const override;
    bool SetProperty(const std::string& prop, const std::string& value) override;
    Event OnChange;
private:
    void clampAndNotify();
    int position_ = 0, min_ = 0, max_ = 10;
};

// Two-thumb slider (our own): MinPosition <= MaxPosition within Min..Max. OnBeforeChange
// fires while the old positions still stand, OnChange after; both only on a change.
class RangeSlider : public Component {
public:
    using Component::Component;
    int MinPosition() const { return lo_; }
    int MaxPosition() const { return hi_; }
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetRange(int mn, int mx);
    void SetMinPosition(int p) { SetPositions(p, hi_ < p ? p : hi_); }
    void SetMaxPosition(int p) { SetPositions(lo_ > p ? p : lo_, p); }
    void SetPositions(int lo, int hi);
    std::optional<std::string> GetProperty(const std::string& prop) const override;
    bool SetProperty(const std::string& prop, const std::string& value) override;
    Event OnBeforeChange, OnChange;
private:
    int lo_ = 0, hi_ = 0, min_ = 0, max_ = 10;
};

// Integer or float spin edit; the text is the value's text.
class SpinEdit : public Component {
public:
    SpinEdit(std::string name, std::string kind, bool isFloat = false, int decimals = 0)
        : Component(std::move(name), std::move(kind)), IsFloat(isFloat), Decimals(decimals) {}
    const bool IsFloat;
    const int Decimals;
    double Value() const { return value_; }
    int AsInteger() const;
    void SetValue(double v);             // fires OnChange when the value changed
    double MinValue = 0, MaxValue = 0;   // 0..0: no bounds (as the originals)
    double Increment = 1;                // the step of the arrows
    std::string Text() const;
    std::optional<std::string> GetProperty(const std::string& prop) const override;
    bool SetProperty(const std::string& prop, const std::string& value) override;
    Event OnChange;
    Event OnDblClick;
    Event OnUserEdit;   // the user is about to change the value (before OnChange)
private:
    double value_ = 0;
};

class Edit : public Component {
public:
    using Component::Component;
    const std::string& Text() const { return text_; }
    void SetText(const std::string& s);  // fires OnChange when the text changed
    std::optional<std::string> GetProperty(const std::string& prop) const override;
    bool SetProperty(const std::string& prop, const std::string& value) override;
    Event OnChange;
private:
    std::string text_;
};

// Items with an index. Combo boxes do not fire when set in code; radio groups do.
class ItemsControl : public Component {
public:
    ItemsControl(std::string name, std::string kind, bool firesOnSet)
        : Component(std::move(name), std::move(kind)), FiresOnSet(firesOnSet) {}
    const bool FiresOnSet;
    const std::vector<std::string>& Items() const { return items_; }
    void SetItems(std::vector<std::string> items);
    int ItemIndex() const { return index_; }
    void SetItemIndex(int i);
    std::string Text() const;            // the selected item's text ("" when none)
    void SetText(const std::string& s);  // selects the item with that text, if any
    std::optional<std::string> GetProperty(const std::string& prop) const override;
    bool SetProperty(const std::string& prop, const std::string& value) override;
    Event OnChange;                      // combo boxes: OnChange; radio groups: OnClick
    Event& OnClick = OnChange;
protected:
    std::vector<std::string> items_;
    int index_ = -1;
    std::string text_;                   // free text of an editable combo box
};

class ComboBox : public ItemsControl {
public:
    ComboBox(std::string name, std::string kind = "TComboBox") : ItemsControl(std::move(name), std::move(kind), false) {}
};
class RadioGroup : public ItemsControl {
public:
    RadioGroup(std::string name, std::string kind = "TRadioGroup") : ItemsControl(std::move(name), std::move(kind), true) {}
};
// Tab controls and page controls: the index is the active tab; setting it never fires.
class TabControl : public ItemsControl {
public:
    TabControl(std::string name, std::string kind = "TTabControl") : ItemsControl(std::move(name), std::move(kind), false) {}
    std::vector<uint32_t> TabColours;   // 0xRRGGBB per tab
};

// Memos and list boxes: lines of text.
class Memo : public Component {
public:
    using Component::Component;
    const std::vector<std::string>& Lines() const { return lines_; }
    void SetLines(std::vector<std::string> l) { lines_ = std::move(l); Changed(); }
    void Add(const std::string& line) { lines_.push_back(line); Changed(); }
    void Clear() { if (!lines_.empty()) { lines_.clear(); Changed(); } }
    int ItemIndex = -1;
    std::optional<std::string> GetProperty(const std::string& prop) const override;
    bool SetProperty(const std::string& prop, const std::string& value) override;
private:
    std::vector<std::string> lines_;
};

// A list of items each with a check box. Ticks set in code do not fire OnClickCheck.
class CheckListBox : public Component {
public:
    using Component::Component;
    const std::vector<std::string>& Items() const { return items_; }
    size_t Count() const { return items_.size(); }
    void SetItems(std::vector<std::string> items) {
        items_ = std::move(items);
        checked_.assign(items_.size(), false);
        selected_.assign(items_.size(), false);
        Changed();
    }
    void SetItem(size_t i, std::string text) { if (i < items_.size() && items_[i] != text) { items_[i] = std::move(text); Changed(); } }
    bool Checked(size_t i) const { return i < checked_.size() && checked_[i]; }
    const std::vector<bool>& CheckedList() const { return checked_; }
    void SetCheckedList(std::vector<bool> checks) {   // one tick per item; missing ticks are off
        checks.resize(items_.size(), false);
        if (checks != checked_) { checked_ = std::move(checks); Changed(); }
    }
    void SetChecked(size_t i, bool b) { if (i < checked_.size() && checked_[i] != b) { checked_[i] = b; Changed(); } }
    // Entries selected in a multi-selection.
    bool Selected(size_t i) const { return i < selected_.size() && selected_[i]; }
    void SetSelected(size_t i, bool b) { if (i < selected_.size() && selected_[i] != b) { selected_[i] = b; Changed(); } }
    void SetSelectedList(std::vector<bool> selected) {
        selected.resize(items_.size(), false);
        if (selected != selected_) { selected_ = std::move(selected); Changed(); }
    }
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int i) { if (i != itemIndex_) { itemIndex_ = i; Changed(); } }
    Event OnClickCheck;
    Event OnClick, OnDblClick;
private:
    std::vector<std::string> items_;
    std::vector<bool> checked_, selected_;
    int itemIndex_ = -1;
};

class StringGrid : public Component {
public:
    using Component::Component;
    std::vector<std::vector<std::string>> Cells;   // [row][col]
    int ColCount = 1, RowCount = 1, Row = 0;
    Event OnClick;     // a row was selected (Row)
    Event OnKeyDown;   // LastKey holds the key code
    int LastKey = 0;
};

// Image views: a 24-bit picture; overlays are drawn by the view from state.
class ImageView : public Component {
public:
    using Component::Component;
    Bitmap24 Picture;
    struct TextMark { int x = 0, y = 0; std::string text; };
    std::vector<TextMark> Texts;   // drawn by the view over the picture, in black
    void PictureChanged() { Changed(); }
    Event OnMouseDown;   // handlers read LastMouse
    Event OnMouseUp;
    Event OnMouseMove;   // LastMouse.button: the button held, 0 for none
    struct { int x = 0, y = 0, button = 0; unsigned shift = 0; bool doubleClick = false; } LastMouse;   // shift: ssShift | ssAlt | ssCtrl
};

// Charts: named series of points.
class Chart : public Component {
public:
    using Component::Component;
    struct Series {
        std::string name; std::vector<std::pair<double, double>> points; bool visible = true; uint32_t colour = 0;
        std::string title;       // the legend text
        bool inLegend = true;
    };
    std::vector<Series> SeriesList;
    // Axis ranges set by the operations; Automatic: the chart fits its points.
    struct Axis { bool Automatic = true; double Minimum = 0, Maximum = 0, Increment = 0; };
    Axis LeftAxis, BottomAxis;
    Series& SeriesNamed(const std::string& name);
    void Clear() { for (auto& s : SeriesList) s.points.clear(); Changed(); }
};

class FileDialog : public Component {
public:
    using Component::Component;
    std::string FileName, InitialDir, Filter, DefaultExt, Title;
    std::vector<std::string> Files;   // multi-selection
    int FilterIndex = 1;
    bool Save = false, MultiSelect = false;
    std::optional<std::string> GetProperty(const std::string& prop) const override;
    bool SetProperty(const std::string& prop, const std::string& value) override;
};

// Scroll boxes around the image views: ranges and positions of both bars.
class ScrollBox : public Component {
public:
    using Component::Component;
    int HorzRange = 0, VertRange = 0;
    int HorzPosition = 0, VertPosition = 0;
};

class Timer : public Component {
public:
    using Component::Component;
    int Interval = 1000;
    bool TimerEnabled = false;
    Event OnTimer;
};

}  // namespace orbelune::form
