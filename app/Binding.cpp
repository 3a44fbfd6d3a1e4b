/*
 * Ties form components to Qt widgets in both directions. A binder hands FollowControl a function
 * that copies the control's state into the widget, and connects the widget's signals to a function
 * that writes the user's change back and, where needed, calls the control's handler. Text and item
 * lists are compared before they are set, so a change that comes back does not disturb the caret
 * or loop. The functions hold references to the components, which must outlive their widgets.
 * MakeWidget picks widget and binder from the component's dynamic type.
 */
#include "app/Binding.h"

#include "app/ControlWidgets.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace orbelune::qt {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

void applyVisible(QWidget* w, bool visible) {
    // A widget without a parent is a window: it is only ever hidden here, never shown.
    if (w->parentWidget() || !visible) w->setHidden(!visible);
}

// Newlines go between lines only, so {"a", "b"} becomes "a\nb" with none at the end. An empty list
// and a list of one empty line both give an empty text.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) s += "\n";
        s += lines[i];
    }
    return s;
}

// The inverse of joinLines. Splitting an empty text yields one empty string, which is cleared so
// that an empty memo has no lines; "a\n" still gives two lines, "a" and "".
std::vector<std::string> splitLines(const QString& text) {
    std::vector<std::string> out;
    for (const QString& l : text.split('\n')) out.push_back(l.toStdString());
    if (text.isEmpty()) out.clear();
    return out;
}

// Tabs with a background colour each (0 = the style's own).
class ColourTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    void paintEvent(QPaintEvent* e) override {
        QTabBar::paintEvent(e);
        QPainter p(this);
        // The tabs are already painted with their text. Multiplying tints them and leaves dark
        // text readable, where a plain fill would cover it.
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        for (int i = 0; i < count(); ++i) {
            const QVariant v = tabData(i);
            // Bind for tab widgets stores an empty QVariant for a tab without a colour, and such a
            // tab is skipped here.
            if (!v.canConvert<QColor>()) continue;
            const QColor c = v.value<QColor>();
            if (c.isValid()) p.fillRect(tabRect(i).adjusted(2, 2, -2, 0), c);
        }
    }
};

class ColourTabWidget : public QTabWidget {
public:
    // setTabBar is protected, hence the subclass, and it has to be called before the first tab is
    // added, hence the constructor.
    explicit ColourTabWidget(QWidget* parent) : QTabWidget(parent) { setTabBar(new ColourTabBar(this)); }
};

// A double click in a spin edit's text fires the control's OnDblClick.
class SpinDoubleClick : public QObject {
public:
    SpinDoubleClick(form::SpinEdit& c, QObject* parent) : QObject(parent), c_(c) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Returning true consumes the event, so the line edit does not also select the word under
        // the mouse.
        if (e->type() == QEvent::MouseButtonDblClick) {
            c_.OnDblClick();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    form::SpinEdit& c_;
};

void bindSpinExtras(QAbstractSpinBox* spin, form::SpinEdit& c) {
    // Clicks in the text go to the spin box's inner line edit, not to the spin box, so the filter
    // sits there. The filter is a child of the spin box and is deleted with it.
    if (auto* text = spin->findChild<QLineEdit*>()) text->installEventFilter(new SpinDoubleClick(c, spin));
}

}  // namespace

QTabWidget* MakePageTabs(QWidget* parent) { return new ColourTabWidget(parent); }

// ---- bitmaps ----

QImage WrapBitmap(const Bitmap24& bitmap) {
    if (bitmap.empty()) return QImage();
    // The stride is passed along because the rows are padded. The data pointer is const, so QImage
    // makes its own copy before anything writes to the image.
    return QImage(bitmap.data(), bitmap.width(), bitmap.height(), bitmap.stride(), QImage::Format_BGR888);
}

Bitmap24 BitmapFromImage(const QImage& image) {
    Bitmap24 out;
    // A null image or a size the bitmap does not allow gives an empty bitmap; callers have to
    // check for it.
    if (image.isNull() || !Bitmap24::sizeAllowed(image.width(), image.height())) return out;
    const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
    out.setSize(rgb.width(), rgb.height());
    // Copied row by row, pixels only, so the padding of the two sides need not agree: at width 5 a
    // row has 15 bytes of pixels, while QImage keeps 16.
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(rgb.constScanLine(y), static_cast<size_t>(rgb.width()) * 3, out.row(y));
    return out;
}

// ---- image view ----

ImageWidget::ImageWidget(form::ImageView& view, QWidget* parent) : QWidget(parent), view_(view) {
    BindCommon(this, view);
    // The connection belongs to the view and is not undone here, so the guarded pointer turns a
    // change after the widget's death into a no-op.
    QPointer<ImageWidget> self(this);
    view.Changed.connect([self] {
        if (!self) return;
        const Bitmap24& b = self->view_.Picture;
        // An empty picture still gives a 1 x 1 widget. The size is set by hand, and updateGeometry
        // tells a surrounding layout that the hint has changed too.
        self->resize(std::max(b.width(), 1), std::max(b.height(), 1));
        self->updateGeometry();
        self->update();
    });
    resize(std::max(view.Picture.width(), 1), std::max(view.Picture.height(), 1));
}

QSize ImageWidget::sizeHint() const { return QSize(std::max(view_.Picture.width(), 1), std::max(view_.Picture.height(), 1)); }

void PaintTextMarks(QPainter& p, const form::ImageView& view, double scale) {
    if (view.Texts.empty()) return;
    p.save();
    p.scale(scale, scale);
    p.setPen(Qt::black);
    // drawText places the baseline, so the ascent is added to bring the top of the text to t.y.
    // The painter is already scaled and the metrics are in unscaled units: with ascent 11, y = 20
    // and scale 2 the baseline is at 31, which is widget pixel 62.
    const int ascent = p.fontMetrics().ascent();
    for (const auto& t : view.Texts) p.drawText(QPointF(t.x, t.y + ascent), QString::fromStdString(t.text));
    p.restore();
}

void ImageWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage img = WrapBitmap(view_.Picture);
    if (!img.isNull()) p.drawImage(0, 0, img);
    PaintTextMarks(p, view_, 1.0);
}

void ImageWidget::mousePressEvent(QMouseEvent* e) {
    // The picture is drawn unscaled at the origin, so widget coordinates are picture coordinates.
    // LastMouse is filled before OnMouseDown so that the handler can read it.
    view_.LastMouse.x = static_cast<int>(e->position().x());
    view_.LastMouse.y = static_cast<int>(e->position().y());
    // 1 is left, 2 right and 3 middle; other buttons are reported as 1.
    view_.LastMouse.button = e->button() == Qt::RightButton ? 2 : e->button() == Qt::MiddleButton ? 3 : 1;
    view_.OnMouseDown();
}

// ---- radio group ----

RadioGroupWidget::RadioGroupWidget(form::RadioGroup& group, QWidget* parent) : QWidget(parent), group_(group) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    BindCommon(this, group);
    QPointer<RadioGroupWidget> self(this);
    group.Changed.connect([self] {
        if (self) self->Refresh();
    });
    Refresh();
}

void RadioGroupWidget::rebuild() {
    // Deleting a button also takes it out of the layout, and a button that is already gone is a
    // null pointer here, which delete ignores.
    for (auto& b : buttons_) delete b.data();
    buttons_.clear();
    // Remembers what the buttons were made from, so that Refresh rebuilds only when the items
    // differ.
    builtItems_ = group_.Items();
    for (size_t i = 0; i < builtItems_.size(); ++i) {
        auto* b = new QRadioButton(q(builtItems_[i]), this);
        layout()->addWidget(b);
        const int index = static_cast<int>(i);
        // clicked comes from the user and not from setChecked, so Refresh does not write the index
        // back. The position is captured by value because it differs per button.
        connect(b, &QRadioButton::clicked, this, [this, index] { group_.SetItemIndex(index); });
        buttons_.push_back(b);
    }
}

void RadioGroupWidget::Refresh() {
    if (builtItems_ != group_.Items()) rebuild();
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (!buttons_[i]) continue;
        QSignalBlocker block(buttons_[i].data());
        // An exclusive group refuses to uncheck its checked button. Switching that off for the
        // moment lets an ItemIndex of -1 clear them all.
        buttons_[i]->setAutoExclusive(false);
        buttons_[i]->setChecked(static_cast<int>(i) == group_.ItemIndex());
        buttons_[i]->setAutoExclusive(true);
    }
}

// ---- common and per kind ----

void BindCommon(QWidget* widget, form::Component& c, bool captionIsTitle) {
    widget->setObjectName(q(c.Name));
    // captionIsTitle is captured by value because the function runs again after this call has
    // returned; the component is captured by reference.
    FollowControl(c, widget, [&c, captionIsTitle](QWidget* w) {
        w->setEnabled(c.Enabled());
        w->setToolTip(q(c.Hint()));
        if (captionIsTitle) w->setWindowTitle(q(c.Caption()));
        applyVisible(w, c.Visible());
    });
}

void Bind(QCheckBox* box, form::CheckBox& c) {
    BindCommon(box, c);
    FollowControl(c, box, [&c](QCheckBox* b) {
        b->setText(q(c.Caption()));
        b->setChecked(c.Checked());
        // Right-to-left layout puts the box to the right of its text.
        b->setLayoutDirection(c.Alignment == "taLeftJustify" ? Qt::RightToLeft : Qt::LeftToRight);
    });
    QObject::connect(box, &QCheckBox::toggled, box, [&c](bool on) { c.SetChecked(on); });
}

void Bind(QAction* action, form::MenuItem& c) {
    // An action is not a widget, so BindCommon cannot serve it; name, enabled and visible are set
    // here instead.
    action->setObjectName(q(c.Name));
    action->setCheckable(true);
    FollowControl(c, action, [&c](QAction* a) {
        a->setText(q(c.Caption()));
        a->setChecked(c.Checked());
        a->setEnabled(c.Enabled());
        a->setVisible(c.Visible());
    });
    // triggered does not fire for setChecked, so a refresh from the control never counts as a
    // click. The checked state is stored before Click so that the handler sees the new one.
    QObject::connect(action, &QAction::triggered, action, [&c](bool on) {
        c.SetChecked(on);
        c.Click();
    });
}

void Bind(QSlider* slider, form::TrackBar& c) {
    BindCommon(slider, c);
    FollowControl(c, slider, [&c](QSlider* s) {
        // The range goes first, because setValue clamps to the range in force. A maximum below the
        // minimum collapses to it: 5 and 0 give 5..5.
        s->setRange(c.Min(), std::max(c.Min(), c.Max()));
        s->setValue(c.Position());
    });
    QObject::connect(slider, &QSlider::valueChanged, slider, [&c](int v) { c.SetPosition(v); });
}

void Bind(QSpinBox* spin, form::SpinEdit& c) {
    BindCommon(spin, c);
    FollowControl(c, spin, [&c](QSpinBox* s) {
        // Limits count only when the maximum is above the minimum. Equal limits, such as 0 and 0,
        // mean no limit, so the full int range is set.
        if (c.MaxValue > c.MinValue) s->setRange(static_cast<int>(c.MinValue), static_cast<int>(c.MaxValue));
        else s->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        // The increment is cut to a whole number and kept at 1 or more: 0.5 would become 0 and
        // leave the arrows without effect.
        s->setSingleStep(std::max(1, static_cast<int>(c.Increment)));
        s->setValue(c.AsInteger());
    });
    bindSpinExtras(spin, c);
    // With Qt's default keyboard tracking this fires while the user types: entering 120 into an
    // empty field reports 1, 12 and 120. OnUserEdit is called before the new value is stored.
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [&c](int v) {
        c.OnUserEdit();
        c.SetValue(v);
    });
}

void Bind(QDoubleSpinBox* spin, form::SpinEdit& c) {
    BindCommon(spin, c);
    FollowControl(c, spin, [&c](QDoubleSpinBox* s) {
        // Decimals go first, since the spin box rounds its range and value to them: with 2
        // decimals, 1.256 is shown as 1.26.
        s->setDecimals(c.Decimals);
        // Without limits of its own the control gets a wide range, as Qt's default of 0 to 99.99
        // would clamp its values.
        if (c.MaxValue > c.MinValue) s->setRange(c.MinValue, c.MaxValue);
        else s->setRange(-1e9, 1e9);
        s->setSingleStep(c.Increment);
        s->setValue(c.Value());
    });
    bindSpinExtras(spin, c);
    QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin, [&c](double v) {
        c.OnUserEdit();
        c.SetValue(v);
    });
}

void Bind(QComboBox* box, form::ItemsControl& c) {
    BindCommon(box, c);
    FollowControl(c, box, [&c](QComboBox* b) {
        QStringList items;
        for (const auto& i : c.Items()) items << q(i);
        QStringList current;
        for (int i = 0; i < b->count(); ++i) current << b->itemText(i);
        // Refilling resets the current index, so it is done only when the texts differ, and the
        // index is set afterwards. An ItemIndex of -1 shows no selection.
        if (items != current) {
            b->clear();
            b->addItems(items);
        }
        b->setCurrentIndex(c.ItemIndex());
    });
    // activated fires for a user's choice, also when the same item is picked again, and not for
    // setCurrentIndex.
    QObject::connect(box, &QComboBox::activated, box, [&c](int i) {
        c.SetItemIndex(i);
        // A control with FiresOnSet is left out, so that its handler is not called a second time
        // from here.
        if (!c.FiresOnSet) c.OnChange();
    });
}

void Bind(QLineEdit* edit, form::Edit& c) {
    BindCommon(edit, c);
    FollowControl(c, edit, [&c](QLineEdit* e) {
        // setText moves the cursor to the end, so text that is already shown is left alone;
        // otherwise editing in the middle could throw the cursor out of place.
        if (e->text() != q(c.Text())) e->setText(q(c.Text()));
    });
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&c](const QString& t) { c.SetText(t.toStdString()); });
}

void Bind(QPlainTextEdit* memo, form::Memo& c) {
    BindCommon(memo, c);
    FollowControl(c, memo, [&c](QPlainTextEdit* m) {
        const QString text = q(joinLines(c.Lines()));
        // setPlainText resets the caret and the undo history, so text the user has just typed must
        // not be set again when it comes back from the control.
        if (m->toPlainText() != text) m->setPlainText(text);
    });
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, &c] {
        auto lines = splitLines(memo->toPlainText());
        // textChanged fires for setPlainText as well; comparing first ends the round trip when the
        // control already has these lines.
        if (lines != c.Lines()) c.SetLines(std::move(lines));
    });
}

void Bind(QListWidget* list, form::CheckListBox& c) {
    BindCommon(list, c);
    FollowControl(c, list, [&c](QListWidget* l) {
        // Items are made anew only when their number changes; with the same number, texts and
        // check marks are updated in place below.
        if (l->count() != static_cast<int>(c.Count())) {
            l->clear();
            for (const auto& i : c.Items()) {
                // Giving the list to the constructor appends the item, so no addItem is needed.
                auto* item = new QListWidgetItem(q(i), l);
                // The selectable flag is left out: rows can be ticked but not highlighted.
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            }
        }
        for (int i = 0; i < l->count(); ++i) {
            l->item(i)->setText(q(c.Items()[i]));
            const bool on = static_cast<size_t>(i) < c.Count() && c.Checked(i);
            l->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    });
    QObject::connect(list, &QListWidget::itemChanged, list, [list, &c](QListWidgetItem* item) {
        const int i = list->row(item);
        // row gives -1 for an item that is not in the list, which must not be turned into a size_t
        // index.
        if (i < 0) return;
        c.SetChecked(static_cast<size_t>(i), item->checkState() == Qt::Checked);
        c.OnClickCheck();
    });
}

void Bind(QLabel* label, form::Control& c) {
    BindCommon(label, c);
    FollowControl(c, label, [&c](QLabel* l) { l->setText(q(c.Caption())); });
}

void Bind(QAbstractButton* button, form::Control& c) {
    BindCommon(button, c);
    FollowControl(c, button, [&c](QAbstractButton* b) { b->setText(q(c.Caption())); });
    QObject::connect(button, &QAbstractButton::clicked, button, [&c] { c.Click(); });
}

void Bind(QTabWidget* tabs, form::TabControl& c) {
    BindCommon(tabs, c);
    // Only pages that already exist get a title and colour; pages beyond the control's items keep
    // theirs. BindCommon disables the whole widget with the control, which is why it is enabled
    // again here and the flag is passed to the tab bar alone.
    FollowControl(c, tabs, [&c](QTabWidget* t) {
        for (int i = 0; i < t->count() && i < static_cast<int>(c.Items().size()); ++i) {
            t->setTabText(i, q(c.Items()[i]));
            // A missing entry counts as 0, and 0 clears the tab's data so that ColourTabBar leaves
            // the style's background.
            const uint32_t rgb = i < static_cast<int>(c.TabColours.size()) ? c.TabColours[i] : 0;
            t->tabBar()->setTabData(i, rgb ? QVariant(QColor::fromRgb(rgb)) : QVariant());
        }
        // An index outside the pages, such as -1, leaves the current page showing.
        if (c.ItemIndex() >= 0 && c.ItemIndex() < t->count()) t->setCurrentIndex(c.ItemIndex());
        // Disabled, only the tabs stop taking clicks: the page shown stays usable (a run
        // waits for clicks on the preview).
        t->setEnabled(true);
        t->tabBar()->setEnabled(c.Enabled());
        t->tabBar()->update();
    });
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [&c](int i) {
        c.SetItemIndex(i);
        c.OnChange();
    });
}

void Bind(QScrollArea* area, form::ScrollBox& c) {
    BindCommon(area, c);
    FollowControl(c, area, [&c](QScrollArea* a) {
        // A scroll bar clamps to its range, so a position beyond the content ends at the edge.
        a->horizontalScrollBar()->setValue(c.HorzPosition);
        a->verticalScrollBar()->setValue(c.VertPosition);
    });
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, area, [&c](int v) { c.HorzPosition = v; });
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area, [&c](int v) { c.VertPosition = v; });
}

void Bind(QTimer* timer, form::Timer& c) {
    timer->setObjectName(q(c.Name));
    FollowControl(c, timer, [&c](QTimer* t) {
        if (c.TimerEnabled) {
            t->setInterval(c.Interval);
            // Starting a running timer restarts it, so a refresh while enabled begins the interval
            // anew.
            t->start();
        } else {
            t->stop();
        }
    });
    QObject::connect(timer, &QTimer::timeout, timer, [&c] {
        // The flag is read again at the tick, so a control switched off before its timer was
        // stopped does not fire.
        if (c.TimerEnabled) c.OnTimer();
    });
}

void BindInfoPanel(QLabel* label, form::Control& c) {
    label->setObjectName(q(c.Name));
    // The notice lies over other widgets, and clicks on it go through to what is below.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet("QLabel { background-color: rgba(255, 255, 225, 170); color: black;"
                         " border: 1px solid rgba(0, 0, 0, 90); padding: 2px 6px; }");
    FollowControl(c, label, [&c](QLabel* l) {
        l->setText(q(c.Caption()));
        // The form places this label, not a layout. Width and height are kept at 1 or more.
        l->setGeometry(c.Left(), c.Top(), std::max(c.Width(), 1), std::max(c.Height(), 1));
        applyVisible(l, c.Visible());
        // Raised at each refresh while visible, so that sibling widgets do not cover it.
        if (c.Visible()) l->raise();
    });
}

// The first cast that succeeds decides, so a derived type has to be tested before its base.
// Control comes last and takes what the narrower tests let through; a new kind belongs above it.
QWidget* MakeWidget(form::Component& component, QWidget* parent) {
    form::Component* c = &component;
    if (auto* x = dynamic_cast<form::CheckBox*>(c)) {
        auto* w = new QCheckBox(parent);
        Bind(w, *x);
        return w;
    }
    // Outside a menu, a menu item is shown as a check box. It listens to clicked, not toggled, so
    // that setChecked in a refresh does not call Click.
    if (auto* x = dynamic_cast<form::MenuItem*>(c)) {
        auto* w = new QCheckBox(parent);
        BindCommon(w, *x);
        FollowControl(*x, w, [x](QCheckBox* b) {
            b->setText(q(x->Caption()));
            b->setChecked(x->Checked());
        });
        QObject::connect(w, &QCheckBox::clicked, w, [x](bool on) {
            x->SetChecked(on);
            x->Click();
        });
        return w;
    }
    if (auto* x = dynamic_cast<form::TrackBar*>(c)) {
        auto* w = new QSlider(Qt::Horizontal, parent);
        Bind(w, *x);
        return w;
    }
    if (auto* x = dynamic_cast<form::SpinEdit*>(c)) {
        if (x->IsFloat) {
            auto* w = new QDoubleSpinBox(parent);
            Bind(w, *x);
            return w;
        }
        auto* w = new QSpinBox(parent);
        Bind(w, *x);
        return w;
    }
    if (auto* x = dynamic_cast<form::RadioGroup*>(c)) return new RadioGroupWidget(*x, parent);
    if (auto* x = dynamic_cast<form::ItemsControl*>(c)) {
        auto* w = new QComboBox(parent);
        Bind(w, *x);
        return w;
    }
    if (auto* x = dynamic_cast<form::Edit*>(c)) {
        auto* w = new QLineEdit(parent);
        Bind(w, *x);
        return w;
    }
    if (auto* x = dynamic_cast<form::Memo*>(c)) {
        auto* w = new QPlainTextEdit(parent);
        Bind(w, *x);
        return w;
    }
    if (auto* x = dynamic_cast<form::CheckListBox*>(c)) {
        auto* w = new QListWidget(parent);
        Bind(w, *x);
        return w;
    }
    if (auto* x = dynamic_cast<form::ImageView*>(c)) return new ImageWidget(*x, parent);
    if (auto* x = dynamic_cast<form::ScrollBox*>(c)) {
        auto* w = new QScrollArea(parent);
        Bind(w, *x);
        return w;
    }
    if (auto* x = dynamic_cast<form::Control*>(c)) {
        // Kind is searched for a case-sensitive part: a kind with "Button" or "Item" anywhere in
        // it becomes a push button, the rest become labels.
        if (x->Kind.find("Button") != std::string::npos || x->Kind.find("Item") != std::string::npos) {
            auto* w = new QPushButton(parent);
            Bind(w, *x);
            return w;
        }
        auto* w = new QLabel(parent);
        Bind(w, *x);
        return w;
    }
    return nullptr;
}

void AddWidgets(QBoxLayout* layout, QWidget* parent, std::initializer_list<form::Component*> controls) {
    // The pointers must not be null, as each is dereferenced. A component for which MakeWidget
    // returns nullptr is skipped and takes no place in the layout.
    for (form::Component* c : controls)
        if (QWidget* w = MakeWidget(*c, parent)) layout->addWidget(w);
}

}  // namespace orbelune::qt
