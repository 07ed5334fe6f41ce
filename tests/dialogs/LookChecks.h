#pragma once
// What an operator reads on a window, checked widget by widget: every text
// is words (no language key shown in place of its text), fits the room its
// widget gives it, stands out from what is drawn behind it (a contrast ratio
// of at least 4.5:1, measured on what the window draws), no check mark of
// a toggle button lies under its text, and a toggle shows whether it is
// checked, also when disabled. A fault names the window, the
// widget (its object name, or its class under the nearest named parent)
// and what is wrong.
//
// Widgets checked: labels, buttons (push, tool, check box, radio; the
// picture of a button's face is not repeated across it, an icon without
// text is drawn), tab bars, header sections, combo boxes' current text,
// line edits and text fields, the rows an item view shows (a cell is not
// cut at the edge of a view that cannot scroll to it; the tick box of a
// checkable cell stands out from its row, ticked and unticked, also in a
// disabled view or row), the entries of the kit's lists (chosen and not
// chosen), the calendar's navigation bar (its month and year buttons) and
// menu entries; a text that scrolls in a field of its own shows no line cut
// by the field's edge. The step buttons of a spin box or time edit each
// carry an arrow that says which way it steps (3:1 on the button's face,
// a disabled one 2:1). A scroll bar (of a list, tree, table, text field or
// prompt) shows its handle on its groove and nothing else: outside the
// handle it is all the groove's colour, no step button drawn as a box, no
// arrow. Hidden and scrolled-away widgets are left out. A
// disabled widget's text is muted on purpose, yet legible: it needs a
// contrast of at least 3:1. GUI thread only.

#include "tests/common/ColourContrast.h"
#include "tests/common/ToolTips.h"
#include "widgets/CutTextTips.h"
#include "widgets/ManagedList.h"
#include "widgets/MyToolButton.h"
#include "widgets/PictureButton.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaProperty>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTextEdit>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QtMath>

#include <algorithm>
#include <functional>

namespace Looks {

// WCAG's relative luminance and contrast ratio.
using ColourContrast::Contrast;
using ColourContrast::Luminance;

constexpr double kMinContrast = 4.5;
// What a control's own marks (a check box, a radio button) need against
// what lies around them.
constexpr double kMinControlContrast = 3.0;
// What the muted text of a disabled control needs to stay legible.
constexpr double kMinDisabledContrast = 3.0;
// Where a pixel starts to show as a mark on a face: a shade the eye tells
// from the face around it.
constexpr double kMinMarkContrast = 1.1;
// What the muted mark of a disabled control (a step button's arrow) needs
// to be seen.
constexpr double kMinDisabledMarkContrast = 2.0;

// The keys of the language file and the prefixes they use ("Dev", "Tip").
class Keys
{
public:
    bool Load(const QString& languageFile)
    {
        QFile f(languageFile);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        bool strings = false;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                strings = line == QLatin1String("[String]");
                continue;
            }
            const int eq = line.indexOf(QLatin1Char('='));
            if (!strings || eq <= 0 || line.startsWith(QLatin1Char(';')))
                continue;
            const QString key = line.left(eq).trimmed();
            m_texts.insert(key, line.mid(eq + 1).trimmed());
            const int dot = key.indexOf(QLatin1Char('.'));
            if (dot > 0 && QRegularExpression(QStringLiteral("^[A-Za-z]+$")).match(key.left(dot)).hasMatch())
                m_prefixes.insert(key.left(dot));
        }
        QStringList prefixes = m_prefixes.values();
        std::sort(prefixes.begin(), prefixes.end());
        m_keyPattern = QRegularExpression(QStringLiteral("(^|[^A-Za-z])(%1)\\.[A-Za-z]").arg(prefixes.join('|')));
        return !m_texts.isEmpty();
    }

    // Why a shown text is not words, or empty when it is.
    QString NotWords(const QString& text) const
    {
        // A file name whose stem is a key's category ("TVWall.xml") is
        // words: the dot starts its ending, not a key's text.
        static const QRegularExpression fileEnding(
            QStringLiteral("^\\.(xml|ini|info|db|conf|json|png|jpg|bmp|avi|h264|bad\\d*)(?![A-Za-z0-9])"));
        for (QRegularExpressionMatchIterator it = m_keyPattern.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!fileEnding.match(text.mid(m.capturedEnd(2))).hasMatch())
                return QStringLiteral("shows the key \"%1\"").arg(text);
        }
        const auto it = m_texts.find(text.trimmed());
        if (it != m_texts.end() && *it != text.trimmed())
            return QStringLiteral("shows the key \"%1\" in place of \"%2\"").arg(text, *it);
        return QString();
    }

private:
    QHash<QString, QString> m_texts;
    QSet<QString> m_prefixes;
    QRegularExpression m_keyPattern;
};

// The colour most pixels of a picture have within `area` (the whole
// picture when it is null; nothing when it is otherwise not valid), leaving
// out those within `except`: what its marks are drawn on. 0 when no pixel
// counts.
inline QRgb MostCommon(const QImage& img, const QRect& area = QRect(), const QRect& except = QRect())
{
    const QRect r = area.isNull() ? img.rect() : area.isValid() ? area & img.rect() : QRect();
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (!except.contains(x, y))
                ++counts[img.pixel(x, y)];
    return ColourContrast::MostCounted(counts);
}

// What a text is drawn in and on, as the window draws it.
struct Ink {
    bool drawn = false;
    double contrast = 1.0;
    QRgb text = 0, back = 0;
};

// One fault.
inline QString Fault(const QString& where, const QString& widget, const QString& what)
{
    return QStringLiteral("%1: %2 %3").arg(where, widget, what);
}

class Checker
{
public:
    explicit Checker(const Keys& keys) : m_keys(keys) {}

    // Names of widgets whose text is cut on purpose (they elide it
    // themselves); their fit is not checked.
    void SetElides(const QSet<QString>& names) { m_elides = names; }

    // Every check on every shown text-bearing widget of the window.
    QStringList CheckWindow(QWidget* top, const QString& where)
    {
        m_top = top;
        m_where = where;
        m_faults.clear();
        m_count = 0;
        m_bars = 0;
        // A check may make a widget go (a page that rebuilds its rows).
        QList<QPointer<QWidget>> widgets{top};
        for (QWidget* w : top->findChildren<QWidget*>())
            widgets << w;
        for (QWidget* w : widgets) {
            if (!w || !Shown(w))
                continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                CheckLabel(label);
            else if (auto* box = qobject_cast<QCheckBox*>(w))
                CheckIndicatorButton(box);
            else if (auto* radio = qobject_cast<QRadioButton*>(w))
                CheckIndicatorButton(radio);
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                CheckButton(button);
            else if (auto* tabs = qobject_cast<QTabBar*>(w))
                CheckTabs(tabs);
            else if (auto* header = qobject_cast<QHeaderView*>(w))
                CheckHeader(header);
            else if (auto* combo = qobject_cast<QComboBox*>(w))
                CheckCombo(combo);
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                CheckLineEdit(edit);
            else if (auto* text = qobject_cast<QTextEdit*>(w))
                CheckTextEdit(text);
            else if (auto* view = qobject_cast<QAbstractItemView*>(w))
                CheckRows(view);
            else if (auto* bar = qobject_cast<QScrollBar*>(w))
                CheckScrollBar(bar);
            else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
                CheckStepButtons(spin);
            else if (w->metaObject()->indexOfProperty("text") >= 0
                     && w->metaObject()->property(w->metaObject()->indexOfProperty("text")).isWritable())
                CheckTextProperty(w);
        }
        return m_faults;
    }

    // The entries of a shown menu: words, and readable on the menu.
    QStringList CheckMenu(QMenu* menu, const QString& where)
    {
        m_top = menu;
        m_where = where;
        m_faults.clear();
        m_count = 0;
        const QImage shot = Render(QRect(QPoint(0, 0), menu->size()));
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            ++m_count;
            const QString name = QStringLiteral("entry \"%1\"").arg(a->text());
            if (a->text().trimmed().isEmpty()) {
                Add(name, QStringLiteral("has no text"));
                continue;
            }
            Words(name, a->text());
            QRect r = menu->actionGeometry(a);
            // The text part: right of the check and icon column.
            r.setLeft(r.left() + std::min(r.width() / 3, 28));
            ContrastOn(name, shot, r, a->isEnabled() ? kMinContrast : kMinDisabledContrast);
        }
        return m_faults;
    }

    // Texts a widget paints itself, in rectangles of the widget: each is
    // readable on what the window draws around it.
    QStringList CheckPaintedTexts(QWidget* top, const QString& where, QWidget* w,
                                  const QList<QPair<QString, QRect>>& texts)
    {
        m_top = top;
        m_where = where;
        m_faults.clear();
        m_count = 0;
        const QRect visible = VisibleRect(w);
        const QImage shot = Render(visible);
        for (const auto& text : texts) {
            ++m_count;
            const QRect area = QRect(w->mapTo(m_top, text.second.topLeft()), text.second.size()) & visible;
            ContrastOn(QStringLiteral("%1 \"%2\"").arg(NameOf(w), text.first), shot, area.translated(-visible.topLeft()));
        }
        return m_faults;
    }

    // Text-bearing widgets (and menu entries, header sections, rows) seen
    // by the last check.
    int Checked() const { return m_count; }
    // Scroll bars seen by the last check.
    int BarsChecked() const { return m_bars; }

    // What a view's delegate draws a cell with, as the view paints it.
    static QStyleOptionViewItem CellOption(QAbstractItemView* view, const QModelIndex& index)
    {
        // The view's options and the delegate's filling of them are theirs
        // alone; reached through classes of this check's own.
        struct View : QAbstractItemView {
            static QStyleOptionViewItem Options(const QAbstractItemView* v) { return (v->*&View::viewOptions)(); }
        };
        struct Delegate : QStyledItemDelegate {
            static void Fill(const QStyledItemDelegate* d, QStyleOptionViewItem* o, const QModelIndex& i)
            {
                (d->*&Delegate::initStyleOption)(o, i);
            }
        };
        QStyleOptionViewItem opt = View::Options(view);
        opt.rect = view->visualRect(index);
        if (auto* styled = qobject_cast<QStyledItemDelegate*>(view->itemDelegate(index))) {
            Delegate::Fill(styled, &opt, index);
        } else {
            opt.features |= QStyleOptionViewItem::HasCheckIndicator;
            opt.checkState = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
        }
        if (!view->isEnabled() || !(index.flags() & Qt::ItemIsEnabled)) {
            opt.state &= ~QStyle::State_Enabled;
            opt.palette.setCurrentColorGroup(QPalette::Disabled);
        }
        if (view->selectionModel() && view->selectionModel()->isSelected(index))
            opt.state |= QStyle::State_Selected;
        return opt;
    }

    // Where a view draws the tick box of a checkable cell, in its viewport.
    static QRect TickBoxRect(QAbstractItemView* view, const QModelIndex& index)
    {
        const QStyleOptionViewItem opt = CellOption(view, index);
        return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, view);
    }

private:
    // ---- what is shown ----

    bool Shown(QWidget* w) const
    {
        if (!w->isVisible() || (w != m_top && !m_top->isAncestorOf(w)))
            return false;
        return !VisibleRect(w).isEmpty();
    }

    // The part of the widget the window shows, in the window's coordinates.
    QRect VisibleRect(QWidget* w) const
    {
        if (w == m_top)
            return w->rect();
        QRect r(w->mapTo(m_top, QPoint(0, 0)), w->size());
        for (QWidget* p = w->parentWidget(); p && p != m_top; p = p->parentWidget())
            r &= QRect(p->mapTo(m_top, QPoint(0, 0)), p->size());
        return r & m_top->rect();
    }

    QString NameOf(QWidget* w) const
    {
        if (!w->objectName().isEmpty())
            return w->objectName();
        QString parent;
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (!p->objectName().isEmpty()) {
                parent = p->objectName();
                break;
            }
        return QStringLiteral("%1/%2").arg(parent, QLatin1String(w->metaObject()->className()));
    }

    // Whether the widget, or a widget it lies in, cuts its text on purpose.
    bool Elides(const QWidget* w) const
    {
        for (; w && w != m_top->parentWidget(); w = w->parentWidget())
            if (!w->objectName().isEmpty() && m_elides.contains(w->objectName()))
                return true;
        return false;
    }

    // Whether the window shows `w` (or a widget inside it) at a point of the
    // window, rather than a widget lying over it.
    bool OnTop(QWidget* w, const QPoint& at) const
    {
        QWidget* shown = m_top->childAt(at);
        return shown && (shown == w || w->isAncestorOf(shown));
    }

    void Add(const QString& widget, const QString& what) { m_faults << Fault(m_where, widget, what); }

    void Words(const QString& name, const QString& text)
    {
        const QString why = m_keys.NotWords(text);
        if (!why.isEmpty())
            Add(name, why);
    }

    // The window's pixels in a rectangle of the window, as it draws them.
    QImage Render(const QRect& r) const
    {
        QImage img(r.size(), QImage::Format_RGB32);
        img.fill(Qt::black);
        if (r.isEmpty())
            return img;
        QPainter p(&img);
        m_top->render(&p, QPoint(0, 0), QRegion(r), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        return img;
    }

    // Text pixels: where the two renders differ; the ink is the text pixel
    // with the most contrast against what lies there without the text.
    static Ink InkOfDiff(const QImage& with, const QImage& without)
    {
        Ink ink;
        for (int y = 0; y < with.height(); ++y) {
            const QRgb* a = reinterpret_cast<const QRgb*>(with.constScanLine(y));
            const QRgb* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
            for (int x = 0; x < with.width(); ++x) {
                if (a[x] == b[x])
                    continue;
                ink.drawn = true;
                const double c = Contrast(a[x], b[x]);
                if (c > ink.contrast) {
                    ink.contrast = c;
                    ink.text = a[x];
                    ink.back = b[x];
                }
            }
        }
        return ink;
    }

    // In a rectangle of text on one background: the background is the most
    // common colour, the ink the colour of most contrast against it.
    static Ink InkOfArea(const QImage& img, const QRect& area)
    {
        Ink ink;
        const QRect r = area & img.rect();
        if (r.isEmpty())
            return ink;
        ink.back = MostCommon(img, r) | 0xff000000u;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = img.pixel(x, y) | 0xff000000u;
                if (p == ink.back)
                    continue;
                ink.drawn = true;
                const double c = Contrast(p, ink.back);
                if (c > ink.contrast) {
                    ink.contrast = c;
                    ink.text = p;
                }
            }
        return ink;
    }

    // A box drawn on a face: the face is the most common colour outside the
    // box, the ink the box's pixel of most contrast against it.
    static Ink InkOfBox(const QImage& img, const QRect& box)
    {
        Ink ink;
        if (QRegion(img.rect()).subtracted(box).isEmpty())
            return ink; // nothing around it
        ink.back = MostCommon(img, QRect(), box) | 0xff000000u;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QRgb p = img.pixel(x, y) | 0xff000000u;
                ink.drawn = true;
                const double c = Contrast(p, ink.back);
                if (c > ink.contrast) {
                    ink.contrast = c;
                    ink.text = p;
                }
            }
        return ink;
    }

    // The contrast a widget's text needs: less when it is disabled.
    static double Floor(const QWidget* w) { return w->isEnabled() ? kMinContrast : kMinDisabledContrast; }

    void Judge(const QString& name, const Ink& ink, bool moves = false, double floor = kMinContrast)
    {
        if (!ink.drawn && moves)
            return; // a rolling text may be between its passes
        if (!ink.drawn)
            Add(name, QStringLiteral("draws no text"));
        else if (ink.contrast < floor)
            Add(name, QStringLiteral("is hard to read%1: text %2 on %3, contrast %4:1 (at least %5:1)")
                          .arg(floor < kMinContrast ? QStringLiteral(" even for a disabled text") : QString(),
                               QColor(ink.text).name(), QColor(ink.back).name())
                          .arg(ink.contrast, 0, 'f', 2)
                          .arg(floor, 0, 'f', 1));
    }

    void ContrastOn(const QString& name, const QImage& shot, const QRect& area, double floor = kMinContrast)
    {
        Judge(name, InkOfArea(shot, area), false, floor);
    }

    // Renders the widget's part of the window with its text and without it
    // (setText with an empty text in between) and judges the text pixels.
    void ContrastByBlanking(QWidget* w, const QString& name, const std::function<void(bool blank)>& setBlank)
    {
        const QRect r = VisibleRect(w);
        const QImage with = Render(r);
        setBlank(true);
        const QImage without = Render(r);
        setBlank(false);
        Judge(name, InkOfDiff(with, without), Elides(w), Floor(w));
    }

    // ---- widgets ----

    void CheckLabel(QLabel* label)
    {
        QString text = label->text();
        if (text.isEmpty())
            return;
        ++m_count;
        const QString name = NameOf(label);
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (rich) {
            QTextDocument doc;
            doc.setHtml(text);
            text = doc.toPlainText();
        }
        Words(name, text);
        // The first word stands where the label puts its text: no blank
        // before it (a list of names joined with one blank too many). A text
        // that rolls through its room is left out.
        static const QRegularExpression blankFirst(QStringLiteral("^\\s+\\w"));
        if (!rich && !Elides(label) && blankFirst.match(text).hasMatch())
            Add(name, QStringLiteral("shows a blank before its first word: \"%1\"").arg(text));
        if (!Elides(label) && !rich) {
            const QFontMetrics fm(label->font());
            QRect cr = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
            int indent = label->indent();
            if (indent < 0 && label->frameWidth() > 0)
                indent = fm.horizontalAdvance(QLatin1Char('x')) / 2;
            if (indent > 0) {
                if (label->alignment() & Qt::AlignLeft)
                    cr.setLeft(cr.left() + indent);
                else if (label->alignment() & Qt::AlignRight)
                    cr.setRight(cr.right() - indent);
            }
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height() + 1)
                    Add(name, QStringLiteral("is cut: \"%1\" needs %2 px of height, has %3")
                                  .arg(text).arg(label->heightForWidth(label->width())).arg(label->height()));
            } else {
                const QSize need = fm.size(Qt::TextShowMnemonic, text);
                if (need.width() > cr.width())
                    Add(name, QStringLiteral("is cut: \"%1\" needs %2 px, has %3").arg(text).arg(need.width()).arg(cr.width()));
                else if (fm.ascent() + fm.descent() - 2 > cr.height())
                    Add(name, QStringLiteral("is cut: \"%1\" is %2 px high, has %3").arg(text).arg(fm.height()).arg(cr.height()));
            }
        }
        if (!rich)
            CheckScrolledLines(label, name, text);
        if (label->pixmap(Qt::ReturnByValue).isNull())
            CheckLabelFace(label, name);
        ContrastByBlanking(label, name,
                           [label, old = label->text()](bool blank) { label->setText(blank ? QString() : old); });
    }

    // A label lies on the face of what holds it (a page, a row, a bar): it
    // paints no box of its own in another colour. The label is drawn alone
    // on a colour no face has: where it paints a face, that face is measured
    // against the colour most common in a ring of 3 px around it in the
    // window, within what holds it. A label given a face or frame of its
    // own on purpose (its own style sheet names a background or a border)
    // is left out.
    void CheckLabelFace(QLabel* label, const QString& name)
    {
        const QString own = label->styleSheet();
        if (own.contains(QLatin1String("background")) || own.contains(QLatin1String("border")))
            return;
        QWidget* holder = label->parentWidget();
        if (label->isWindow() || !holder)
            return; // a window of its own (a tool tip) is its own face
        const QRect box = VisibleRect(label);
        if (box.width() < 4 || box.height() < 4)
            return;
        const QRgb unused = qRgb(255, 0, 255);
        QImage alone(label->size(), QImage::Format_RGB32);
        alone.fill(unused);
        label->render(&alone, QPoint(), QRegion(), QWidget::RenderFlags());
        const QRgb face = MostCommon(alone) | 0xff000000u;
        if (face == (unused | 0xff000000u))
            return; // it paints its text alone
        const QRect ring = box.adjusted(-3, -3, 3, 3) & VisibleRect(holder);
        if (ring == box)
            return;
        const QImage shot = Render(ring);
        const QRgb around = MostCommon(shot, QRect(), box.translated(-ring.topLeft())) | 0xff000000u;
        const double contrast = Contrast(face, around);
        if (contrast >= kMinMarkContrast)
            Add(name, QStringLiteral("paints a box of its own: %1 on %2 around it, contrast %3:1")
                          .arg(QColor(face).name(), QColor(around).name())
                          .arg(contrast, 0, 'f', 2));
    }

    // A text that scrolls in a field of its own (the label is a scroll
    // area's widget) shows whole lines: no line of it is cut by the field's
    // top or bottom edge. The lines are found where the label draws ink: a
    // run of rows with ink is one line.
    void CheckScrolledLines(QLabel* label, const QString& name, const QString& text)
    {
        QScrollArea* area = nullptr;
        for (QWidget* p = label->parentWidget(); p && !area; p = p->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(p))
                area = scroll->widget() == label ? scroll : nullptr;
        if (!area)
            return;
        QWidget* viewport = area->viewport();
        const QRect shown = QRect(label->mapFrom(viewport, QPoint(0, 0)), viewport->size()) & label->rect();
        if (shown.isEmpty() || shown.height() >= label->height())
            return;
        const QImage drawn = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb back = MostCommon(drawn);
        auto inked = [&](int y) {
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixel(x, y) != back)
                    return true;
            return false;
        };
        for (int y = 0; y < drawn.height();) {
            if (!inked(y)) {
                ++y;
                continue;
            }
            int end = y;
            while (end + 1 < drawn.height() && inked(end + 1))
                ++end;
            const bool acrossTop = y < shown.top() && end >= shown.top();
            const bool acrossBottom = y <= shown.bottom() && end > shown.bottom();
            if (acrossTop || acrossBottom) {
                const int seen = std::min(end, shown.bottom()) - std::max(y, shown.top()) + 1;
                Add(name, QStringLiteral("is cut: a line of \"%1\" shows %2 of its %3 px at the %4 edge of its field")
                              .arg(text).arg(seen).arg(end - y + 1)
                              .arg(acrossTop ? QStringLiteral("top") : QStringLiteral("bottom")));
            }
            y = end + 1;
        }
    }

    // A scroll bar shows its handle on its groove and nothing else: every
    // pixel outside the handle's rectangle is the groove's colour (the most
    // common one there), within a shade. A step button drawn as a box at
    // its end, an arrow, or page areas of another colour are marks. The
    // handle is found where the bar's style places it.
    void CheckScrollBar(QScrollBar* bar)
    {
        struct Bar : QScrollBar {
            static void Fill(const QScrollBar* b, QStyleOptionSlider* o) { (b->*&Bar::initStyleOption)(o); }
        };
        const QRect shown = VisibleRect(bar);
        if (shown.size() != bar->size())
            return; // partly covered: its ends are not all shown
        ++m_bars;
        QStyleOptionSlider opt;
        Bar::Fill(bar, &opt);
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
        const QImage drawn = Render(shown);
        const QRgb groove = MostCommon(drawn, QRect(), handle);
        int marks = 0;
        QPoint first;
        QRgb firstColour = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb p = drawn.pixel(x, y);
                if (handle.contains(x, y) || Contrast(p, groove) < kMinMarkContrast)
                    continue;
                if (marks++ == 0) {
                    first = QPoint(x, y);
                    firstColour = p;
                }
            }
        if (marks > 0)
            Add(NameOf(bar) + (bar->isEnabled() ? QString() : QStringLiteral(" (disabled)")),
                QStringLiteral("draws %1 px besides its handle on its groove %2: %3 at %4,%5 of the bar")
                    .arg(marks)
                    .arg(QColor(groove).name(), QColor(firstColour).name())
                    .arg(first.x())
                    .arg(first.y()));
    }

    // A spin box's or time edit's step buttons each carry a mark that says
    // which way it steps: an arrow pointing up on the upper button and down
    // on the lower one, standing out from the button's face, 3:1 at least
    // (a disabled one muted, still seen: 2:1). The marks are looked for
    // inside each button, where its edge does not reach; a mark points up
    // when its top row of ink is narrower than its bottom row. A date edit
    // that drops a calendar down has no step buttons.
    void CheckStepButtons(QAbstractSpinBox* spin)
    {
        if (spin->buttonSymbols() == QAbstractSpinBox::NoButtons)
            return;
        if (auto* date = qobject_cast<QDateTimeEdit*>(spin); date && date->calendarPopup())
            return;
        struct Spin : QAbstractSpinBox {
            static void Fill(const QAbstractSpinBox* s, QStyleOptionSpinBox* o) { (s->*&Spin::initStyleOption)(o); }
        };
        const QRect shown = VisibleRect(spin);
        if (shown.size() != spin->size())
            return; // partly covered: its buttons are not all shown
        QStyleOptionSpinBox opt;
        Spin::Fill(spin, &opt);
        const QImage drawn = Render(shown);
        const QString name = NameOf(spin) + (spin->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        for (const bool up : {true, false}) {
            ++m_count;
            const char* which = up ? "up" : "down";
            // A button that cannot step further (the value at its end) is
            // muted as a disabled one.
            const bool steps = spin->isEnabled()
                && (opt.stepEnabled & (up ? QAbstractSpinBox::StepUpEnabled : QAbstractSpinBox::StepDownEnabled));
            const double floor = steps ? kMinControlContrast : kMinDisabledMarkContrast;
            const QRect button = spin->style()->subControlRect(QStyle::CC_SpinBox, &opt,
                                                               up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, spin);
            const QRect inner = button.adjusted(2, 2, -2, -2) & drawn.rect();
            if (inner.width() < 3 || inner.height() < 2) {
                Add(name, QStringLiteral("has no room for a mark on its %1 step button (%2x%3 px)")
                              .arg(QLatin1String(which)).arg(button.width()).arg(button.height()));
                continue;
            }
            const QRgb face = MostCommon(drawn, button) | 0xff000000u;
            Ink ink;
            ink.back = face;
            // The ink of the mark, row by row: a pixel that reads as part of
            // it (half the contrast asked of it at least).
            const double seen = (1.0 + floor) / 2.0;
            QList<int> rows;
            for (int y = inner.top(); y <= inner.bottom(); ++y) {
                int n = 0;
                for (int x = inner.left(); x <= inner.right(); ++x) {
                    const QRgb p = drawn.pixel(x, y) | 0xff000000u;
                    const double c = Contrast(p, face);
                    if (c > ink.contrast) {
                        ink.contrast = c;
                        ink.text = p;
                        ink.drawn = true;
                    }
                    if (c >= seen)
                        ++n;
                }
                if (n > 0 || !rows.isEmpty())
                    rows << n;
            }
            while (!rows.isEmpty() && rows.last() == 0)
                rows.removeLast();
            if (!ink.drawn || ink.contrast < kMinMarkContrast) {
                Add(name, QStringLiteral("draws no mark on its %1 step button (all %2)")
                              .arg(QLatin1String(which), QColor(face).name()));
            } else if (ink.contrast < floor) {
                Add(name, QStringLiteral("draws a mark on its %1 step button that can hardly be seen: %2 on %3, "
                                         "contrast %4:1 (at least %5:1)")
                              .arg(QLatin1String(which), QColor(ink.text).name(), QColor(face).name())
                              .arg(ink.contrast, 0, 'f', 2)
                              .arg(floor, 0, 'f', 1));
            } else if (rows.size() < 2 || (up ? rows.first() >= rows.last() : rows.first() <= rows.last())) {
                QStringList widths;
                for (int n : rows)
                    widths << QString::number(n);
                Add(name, QStringLiteral("draws a mark on its %1 step button that does not point %1 (rows of %2 px)")
                              .arg(QLatin1String(which), widths.join(QLatin1Char(','))));
            }
        }
    }

    // A widget of the kit that paints a text of its own ("text" property).
    void CheckTextProperty(QWidget* w)
    {
        const QString text = w->property("text").toString();
        if (text.isEmpty())
            return;
        ++m_count;
        const QString name = QStringLiteral("%1 \"%2\"").arg(NameOf(w), text);
        Words(name, text);
        ContrastByBlanking(w, name, [w, text](bool blank) { w->setProperty("text", blank ? QString() : text); });
    }

    // A kit button that paints its own caption (a "caption" property): in
    // words and readable in the state it shows.
    void CheckCaption(QAbstractButton* b)
    {
        const QString caption = b->property("caption").toString();
        if (caption.isEmpty())
            return;
        ++m_count;
        auto* entry = qobject_cast<CMyListItem*>(b);
        const bool chooses = entry && entry->isCheckable();
        auto nameIn = [&](bool chosen) {
            const QString name = QStringLiteral("%1 \"%2\"").arg(NameOf(b), caption);
            return chooses ? name + (chosen ? QStringLiteral(" (chosen)") : QStringLiteral(" (not chosen)")) : name;
        };
        Words(nameIn(b->isChecked()), caption);
        if (auto* tool = qobject_cast<CMyToolButton*>(b))
            CaptionUncovered(tool, nameIn(b->isChecked()));
        auto blank = [b, caption](bool blank) { b->setProperty("caption", blank ? QString() : caption); };
        ContrastByBlanking(b, nameIn(b->isChecked()), blank);
        if (!b->isEnabled())
            return;
        // An entry of the kit's lists reads whether it is the chosen one or
        // not: it is measured in the state it does not show as well.
        if (chooses) {
            const bool was = b->isChecked();
            ShowListEntryChosen(entry, !was);
            ContrastByBlanking(b, nameIn(!was), blank);
            ShowListEntryChosen(entry, was);
        }
    }

    // No other widget lies over the caption a kit button paints (left in
    // its room from 10 px, vertically centred).
    void CaptionUncovered(CMyToolButton* b, const QString& name)
    {
        const QRect room(10, 0, b->width() - 20, b->height());
        const QRect text = QStyle::alignedRect(
            b->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter,
            QSize(std::min(QFontMetrics(b->font()).horizontalAdvance(b->Caption()), room.width()), b->height()), room);
        const QRect shown = VisibleRect(b);
        for (int x = text.left(); x <= text.right(); x += 3) {
            const QPoint at = b->mapTo(m_top, QPoint(x, text.center().y()));
            if (!shown.contains(at) || OnTop(b, at))
                continue;
            QWidget* over = m_top->childAt(at);
            Add(name, QStringLiteral("is covered by %1 at %2 px of its caption")
                          .arg(over ? NameOf(over) : QStringLiteral("nothing"))
                          .arg(x - text.left()));
            return;
        }
    }

    // Shows an entry of a kit list chosen or not as its list would (checked
    // and in bold), without telling the list or the page: the list's group
    // keeps its choice, and the entry's companion is not shown or hidden.
    static void ShowListEntryChosen(CMyListItem* entry, bool chosen)
    {
        QButtonGroup* group = entry->group();
        const bool exclusive = group && group->exclusive();
        if (exclusive)
            group->setExclusive(false);
        const bool blocked = entry->blockSignals(true);
        static_cast<QAbstractButton*>(entry)->setChecked(chosen);
        QFont f = entry->font();
        f.setBold(chosen);
        entry->setFont(f);
        entry->blockSignals(blocked);
        if (exclusive)
            group->setExclusive(true);
    }

    // The width a button's text and icon need inside its frame and padding.
    static int ContentWidth(QAbstractButton* b, const QFontMetrics& fm)
    {
        int w = fm.size(Qt::TextShowMnemonic, b->text()).width();
        if (!b->icon().isNull()) {
            auto* tool = qobject_cast<QToolButton*>(b);
            if (!tool || tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
                w += b->iconSize().width() + 4;
        }
        return w;
    }

    // A button's face: the picture its own style sheet lays under it is
    // not repeated across a wider or higher button, and an icon that stands
    // without text is drawn at all.
    void CheckFace(QAbstractButton* b)
    {
        const QString name = NameOf(b);
        static const QRegularExpression picture(QStringLiteral("background-image\\s*:\\s*url\\(\\s*\"?([^\")]+)\"?\\s*\\)"));
        const QString sheet = b->styleSheet();
        const QRegularExpressionMatch m = picture.match(sheet);
        if (m.hasMatch() && !sheet.contains(QLatin1String("background-repeat"))) {
            const QImage face = QImage(m.captured(1));
            if (!face.isNull() && RepeatShows(face, b->size()))
                Add(name, QStringLiteral("repeats its %1x%2 picture across its %3x%4 face")
                              .arg(face.width()).arg(face.height()).arg(b->width()).arg(b->height()));
        }
        auto* tool = qobject_cast<QToolButton*>(b);
        const bool iconAlone = !b->icon().isNull() && (b->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly));
        if (iconAlone) {
            ++m_count;
            const QRect r = VisibleRect(b);
            const QImage with = Render(r);
            const QIcon icon = b->icon();
            b->setIcon(QIcon());
            const QImage without = Render(r);
            b->setIcon(icon);
            if (!InkOfDiff(with, without).drawn)
                Add(name, QStringLiteral("draws a blank face: its %1x%2 icon is not drawn in its %3x%4 room")
                              .arg(b->iconSize().width()).arg(b->iconSize().height()).arg(b->width()).arg(b->height()));
        }
    }

    // Whether a picture laid under a larger face shows its repeat: the part
    // that starts again at its right (or bottom) edge draws something (not
    // see-through) that differs from the picture's last column (row), as a
    // second copy of a glyph does; a gradient that is even along the edge
    // repeats unseen. The face's frame may take a pixel on each side.
    static bool RepeatShows(const QImage& picture, QSize face)
    {
        face -= QSize(2, 2);
        const QImage p = picture.convertToFormat(QImage::Format_ARGB32);
        const int w = p.width(), h = p.height();
        auto differs = [&p](int x, int y, int ex, int ey) {
            return qAlpha(p.pixel(x, y)) > 64 && Contrast(p.pixel(x, y) | 0xff000000u, p.pixel(ex, ey) | 0xff000000u) > 1.5;
        };
        int differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < std::min(face.width() - w, w); ++x)
                differ += differs(x, y, w - 1, y);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < std::min(face.height() - h, h); ++y)
                differ += differs(x, y, x, h - 1);
        return differ > 4;
    }

    void CheckButton(QAbstractButton* b)
    {
        CheckFace(b);
        if (b->text().isEmpty()) {
            CheckCaption(b);
            return;
        }
        // A tool button that shows its icon only keeps its text for itself.
        auto* iconOnly = qobject_cast<QToolButton*>(b);
        if (iconOnly && iconOnly->toolButtonStyle() == Qt::ToolButtonIconOnly && !b->icon().isNull())
            return;
        ++m_count;
        const QString name = NameOf(b);
        Words(name, b->text());
        const QFontMetrics fm(b->font());
        const int need = ContentWidth(b, fm);
        int frame = 0;
        if (auto* tool = qobject_cast<QToolButton*>(b)) {
            QStyleOptionToolButton opt;
            opt.initFrom(tool);
            opt.toolButtonStyle = tool->toolButtonStyle();
            opt.features = tool->menu() || tool->popupMode() == QToolButton::MenuButtonPopup ? QStyleOptionToolButton::HasMenu
                                                                                              : QStyleOptionToolButton::None;
            if (tool->popupMode() == QToolButton::MenuButtonPopup)
                opt.features |= QStyleOptionToolButton::MenuButtonPopup;
            if (tool->popupMode() == QToolButton::MenuButtonPopup)
                frame += tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, tool);
            else if (tool->menu() || tool->popupMode() == QToolButton::InstantPopup)
                frame += tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, tool) / 2;
            frame += tool->style()->sizeFromContents(QStyle::CT_ToolButton, &opt, QSize(0, 0), tool).width();
        } else if (auto* push = qobject_cast<QPushButton*>(b)) {
            QStyleOptionButton opt;
            opt.initFrom(push);
            opt.features = push->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
            if (push->menu())
                opt.features |= QStyleOptionButton::HasMenu;
            frame = push->style()->sizeFromContents(QStyle::CT_PushButton, &opt, QSize(0, 0), push).width();
        }
        if (!Elides(b) && need > b->width() - frame)
            Add(name, QStringLiteral("is cut: \"%1\" needs %2 px, has %3").arg(b->text()).arg(need).arg(b->width() - frame));
        else if (fm.ascent() + fm.descent() - 2 > b->height())
            Add(name, QStringLiteral("is cut: \"%1\" is %2 px high, has %3").arg(b->text()).arg(fm.height()).arg(b->height()));
        if (b->isCheckable())
            CheckMarkUnderText(b, name);
        ContrastByBlanking(b, name, [b, old = b->text()](bool blank) { b->setText(blank ? QString() : old); });
    }

    // A toggle button drawn in its checked state, with and without its
    // text: the marks of its face (what differs from each row's background,
    // away from the edge) must not lie where the text is drawn.
    void CheckMarkUnderText(QAbstractButton* b, const QString& name)
    {
        const bool was = b->isChecked();
        // In an exclusive group the button checked before is checked again
        // after (unchecking this one would not bring it back); the group lets
        // its checked button go unchecked meanwhile.
        QButtonGroup* group = b->group();
        QAbstractButton* groupChecked = group ? group->checkedButton() : nullptr;
        const bool exclusive = group && group->exclusive();
        const bool autoExclusive = b->autoExclusive();
        if (exclusive)
            group->setExclusive(false);
        b->setAutoExclusive(false);
        const bool blocked = b->blockSignals(true);
        auto show = [b](bool checked) {
            b->setChecked(checked);
            // A picture button shows its checked picture on its own signal,
            // and a disabled one the disabled picture of its checked state
            // as its owner shows it.
            if (b->metaObject()->indexOfMethod("on_clicked(bool)") >= 0)
                QMetaObject::invokeMethod(b, "on_clicked", Qt::DirectConnection, Q_ARG(bool, checked));
            if (auto* picture = qobject_cast<CPictureButton*>(b); picture && !picture->isEnabled())
                picture->SetEnabled(false);
        };
        const QString old = b->text();
        auto grab = [b, &old](bool withText) {
            b->setText(withText ? old : QString());
            return b->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        show(false);
        const QImage plainFace = grab(false);
        show(true);
        const QImage face = grab(false);
        const QImage with = grab(true);
        show(was);
        b->blockSignals(blocked);
        b->setAutoExclusive(autoExclusive);
        if (exclusive)
            group->setExclusive(true);
        if (groupChecked && groupChecked != b) {
            const bool other = groupChecked->blockSignals(true);
            groupChecked->setChecked(true);
            if (groupChecked->metaObject()->indexOfMethod("on_clicked(bool)") >= 0)
                QMetaObject::invokeMethod(groupChecked, "on_clicked", Qt::DirectConnection, Q_ARG(bool, true));
            groupChecked->blockSignals(other);
        }
        // Its face tells checked from unchecked (a text colour alone is
        // hardly seen).
        if (plainFace == face)
            Add(name, QStringLiteral("has the same face checked and unchecked (\"%1\"%2)")
                          .arg(old, b->isEnabled() ? QString() : QStringLiteral(", disabled")));
        if (with.size() != face.size())
            return;
        QRect text;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != face.pixel(x, y))
                    text |= QRect(x, y, 1, 1);
        if (text.isEmpty())
            return;
        const int edge = 3;
        int marks = 0;
        for (int y = std::max(edge, text.top()); y <= std::min(face.height() - 1 - edge, text.bottom()); ++y) {
            const QRgb back = MostCommon(face, QRect(edge, y, face.width() - 2 * edge, 1));
            for (int x = std::max(edge, text.left()); x <= std::min(face.width() - 1 - edge, text.right()); ++x)
                if (Contrast(face.pixel(x, y), back) > 1.5)
                    ++marks;
        }
        if (marks > 4)
            Add(name, QStringLiteral("draws a mark under its text \"%1\" when checked (%2 px)").arg(old).arg(marks));
    }

    // Check boxes and radio buttons: fit beside the indicator, indicator
    // apart from the text.
    template <class Button>
    void CheckIndicatorButton(Button* b)
    {
        if (b->text().isEmpty())
            return;
        ++m_count;
        const QString name = NameOf(b);
        Words(name, b->text());
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        const bool radio = std::is_same<Button, QRadioButton>::value;
        const QRect contents =
            b->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b);
        const QRect indicator =
            b->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, b);
        const QFontMetrics fm(b->font());
        const int need = ContentWidth(b, fm);
        if (need > contents.width() && !Elides(b))
            Add(name, QStringLiteral("is cut: \"%1\" needs %2 px, has %3").arg(b->text()).arg(need).arg(contents.width()));
        const QRect textRect = QStyle::alignedRect(b->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter,
                                                   QSize(std::min(need, contents.width()), fm.height()), contents);
        if (indicator.intersects(textRect))
            Add(name, QStringLiteral("draws its indicator over its text \"%1\"").arg(b->text()));
        ContrastByBlanking(b, name, [b, old = b->text()](bool blank) { b->setText(blank ? QString() : old); });
        if (b->isEnabled()) {
            // The indicator itself stands out from the face around it, as a
            // control must (3:1): the pixels of its box against the most
            // common colour of a ring around it.
            const QRect box = QRect(b->mapTo(m_top, indicator.topLeft()), indicator.size()) & VisibleRect(b);
            const QRect around = box.adjusted(-6, -6, 6, 6) & VisibleRect(b->parentWidget() ? b->parentWidget() : b);
            const Ink ink = InkOfBox(Render(around), box.translated(-around.topLeft()));
            if (ink.drawn && ink.contrast < kMinControlContrast)
                Add(name, QStringLiteral("draws an indicator that can hardly be seen: %1 on %2, contrast %3:1")
                              .arg(QColor(ink.text).name(), QColor(ink.back).name())
                              .arg(ink.contrast, 0, 'f', 2));
        }
    }

    void CheckTabs(QTabBar* tabs)
    {
        const QImage shot = Render(VisibleRect(tabs));
        const QPoint origin = VisibleRect(tabs).topLeft();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            ++m_count;
            const QString name = QStringLiteral("%1 tab \"%2\"").arg(NameOf(tabs), tabs->tabText(i));
            Words(name, tabs->tabText(i));
            const QRect r = tabs->tabRect(i);
            const QFontMetrics fm(tabs->font());
            if (tabs->elideMode() == Qt::ElideNone && fm.horizontalAdvance(tabs->tabText(i)) > r.width() - 8)
                Add(name, QStringLiteral("is cut: needs %1 px, has %2").arg(fm.horizontalAdvance(tabs->tabText(i))).arg(r.width() - 8));
            ContrastOn(name, shot, QRect(tabs->mapTo(m_top, r.topLeft()) - origin, r.size()).adjusted(3, 3, -3, -3),
                       tabs->isEnabled() && tabs->isTabEnabled(i) ? kMinContrast : kMinDisabledContrast);
        }
    }

    void CheckHeader(QHeaderView* header)
    {
        QAbstractItemModel* model = header->model();
        if (!model)
            return;
        const QRect visible = VisibleRect(header->viewport());
        if (visible.isEmpty())
            return;
        const QImage shot = Render(visible);
        for (int v = 0; v < header->count(); ++v) {
            const int logical = header->logicalIndex(v);
            if (header->isSectionHidden(logical) || header->sectionSize(logical) <= 0)
                continue;
            const QString text = model->headerData(logical, header->orientation(), Qt::DisplayRole).toString();
            const int have = header->sectionSize(logical);
            QRect section = header->orientation() == Qt::Horizontal
                ? QRect(header->sectionViewportPosition(logical), 0, have, header->viewport()->height())
                : QRect(0, header->sectionViewportPosition(logical), header->viewport()->width(), have);
            section = QRect(header->viewport()->mapTo(m_top, section.topLeft()), section.size()) & visible;
            // A section scrolled away or under another widget shows nothing.
            if (text.isEmpty() || section.isEmpty() || !OnTop(header->viewport(), section.center()))
                continue;
            ++m_count;
            const QString name = QStringLiteral("%1 section \"%2\"").arg(NameOf(header), text);
            Words(name, text);
            QStyleOptionHeader opt;
            opt.initFrom(header);
            opt.section = logical;
            opt.orientation = header->orientation();
            opt.text = text;
            QFont font = header->font();
            const QVariant f = model->headerData(logical, header->orientation(), Qt::FontRole);
            if (f.canConvert<QFont>())
                font = qvariant_cast<QFont>(f);
            opt.fontMetrics = QFontMetrics(font);
            const QSize need = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header);
            if (header->orientation() == Qt::Horizontal && need.width() > have && !Elides(header))
                Add(name, QStringLiteral("is cut: needs %1 px, has %2").arg(need.width()).arg(have));
            ContrastOn(name, shot, section.translated(-visible.topLeft()).adjusted(2, 2, -2, -2), Floor(header));
        }
    }

    void CheckCombo(QComboBox* combo)
    {
        const QString text = combo->currentText();
        if (text.isEmpty())
            return;
        ++m_count;
        const QString name = NameOf(combo);
        Words(name, text);
        for (int i = 0; i < combo->count(); ++i)
            if (i != combo->currentIndex())
                Words(QStringLiteral("%1 item \"%2\"").arg(name, combo->itemText(i)), combo->itemText(i));
        if (combo->isEditable())
            return; // its line edit is checked as one
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = false;
        opt.frame = combo->hasFrame();
        opt.currentText = text;
        opt.currentIcon = combo->itemIcon(combo->currentIndex());
        opt.iconSize = combo->iconSize();
        opt.subControls = QStyle::SC_All;
        QRect edit = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        if (!opt.currentIcon.isNull())
            edit.setLeft(edit.left() + opt.iconSize.width() + 4);
        const int need = QFontMetrics(combo->font()).horizontalAdvance(text);
        if (need > edit.width() && !Elides(combo))
            Add(name, QStringLiteral("is cut: \"%1\" needs %2 px, has %3").arg(text).arg(need).arg(edit.width()));
        const QRect visible = VisibleRect(combo);
        const QImage shot = Render(visible);
        const QRect field = QRect(combo->mapTo(m_top, edit.topLeft()) - visible.topLeft(), edit.size());
        ContrastOn(name, shot, field.adjusted(0, 2, 0, -2), Floor(combo));
    }

    void CheckLineEdit(QLineEdit* edit)
    {
        if (edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal)
            return;
        ++m_count;
        // The field shows the start of its text (a field scrolled to the
        // end of "192.168.100.164" reads "92.168.100.164"); a field with an
        // input mask holds a value of a fixed form (an address) and shows it
        // whole. A longer free text may run on past the field's end.
        const QRect r = edit->rect();
        const int first = edit->cursorPositionAt(QPoint(r.left() + 1, r.center().y()));
        const int last = edit->cursorPositionAt(QPoint(r.right() - 1, r.center().y()));
        if (first > 0 || (!edit->inputMask().isEmpty() && last < edit->text().size()))
            Add(NameOf(edit), QStringLiteral("is cut: \"%1\" shows from %2 to %3 of %4 characters")
                                  .arg(edit->text()).arg(first).arg(last).arg(edit->text().size()));
        // What the operator typed: readable on the field.
        ContrastByBlanking(edit, NameOf(edit), [edit, old = edit->text()](bool blank) {
            const bool b = edit->blockSignals(true);
            edit->setText(blank ? QString() : old);
            edit->blockSignals(b);
        });
    }

    // Whether the view draws a cell that runs past its right edge cut with
    // "…" at that edge: its one-line delegate does so where it never scrolls
    // sideways.
    static bool EdgeCuts(const QAbstractItemView* view, const QModelIndex& index)
    {
        return qobject_cast<const COneLineDelegate*>(view->itemDelegate(index))
            && view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
    }

    static bool CanScroll(const QAbstractItemView* view, Qt::Orientation o)
    {
        const QScrollBar* bar = o == Qt::Vertical ? view->verticalScrollBar() : view->horizontalScrollBar();
        const Qt::ScrollBarPolicy policy =
            o == Qt::Vertical ? view->verticalScrollBarPolicy() : view->horizontalScrollBarPolicy();
        return policy != Qt::ScrollBarAlwaysOff && bar->maximum() > bar->minimum();
    }

    // A text field's text (a toast's, a description): in words and readable
    // on the field.
    void CheckTextEdit(QTextEdit* edit)
    {
        const QString text = edit->toPlainText();
        if (text.trimmed().isEmpty())
            return;
        ++m_count;
        const QString name = NameOf(edit);
        Words(name, text);
        ContrastByBlanking(edit, name, [edit, html = edit->toHtml()](bool blank) {
            const bool b = edit->blockSignals(true);
            if (blank)
                edit->clear();
            else
                edit->setHtml(html);
            edit->blockSignals(b);
        });
    }

    // The rows an item view shows: each cell's text in words and readable
    // (the part right of its icon), and each tick box seen on its row (in a
    // disabled view too).
    void CheckRows(QAbstractItemView* view)
    {
        QAbstractItemModel* model = view->model();
        if (!model)
            return;
        const QRect visible = VisibleRect(view->viewport());
        if (visible.isEmpty())
            return;
        const bool enabled = view->isEnabled();
        const QImage shot = Render(visible);
        const QPoint origin = view->viewport()->mapTo(m_top, QPoint(0, 0)) - visible.topLeft();
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                for (int col = 0; col < model->columnCount(parent); ++col) {
                    const QModelIndex index = model->index(row, col, parent);
                    const QRect cell = view->visualRect(index);
                    if (cell.isEmpty() || !view->viewport()->rect().intersects(cell))
                        continue;
                    if (view->indexWidget(index))
                        continue; // the widget is checked on its own
                    if (index.data(Qt::CheckStateRole).isValid())
                        CheckTickBox(view, index);
                    const QString text = index.data(Qt::DisplayRole).toString();
                    if (text.isEmpty())
                        continue;
                    ++m_count;
                    const QString name = QStringLiteral("%1 row \"%2\"").arg(NameOf(view), text);
                    Words(name, text);
                    // A cell that runs past the view's edge where the view
                    // cannot scroll to it is cut for good, unless its text is
                    // drawn cut with "…" at that edge (and read whole in its
                    // tool tip, below).
                    const QRect shown = cell & view->viewport()->rect();
                    const bool cutAtEdge = EdgeCuts(view, index);
                    if ((shown.height() < cell.height() && !CanScroll(view, Qt::Vertical))
                        || (shown.width() < cell.width() && !CanScroll(view, Qt::Horizontal) && !cutAtEdge))
                        Add(name, QStringLiteral("is cut: its cell shows %1x%2 of %3x%4 px")
                                      .arg(shown.width()).arg(shown.height()).arg(cell.width()).arg(cell.height()));
                    CheckCutCellTip(view, index, text, name);
                    QRect area = cell.translated(origin).adjusted(1, 1, -1, -1);
                    if (!index.data(Qt::DecorationRole).isNull())
                        area.setLeft(area.left() + view->iconSize().width() + 6);
                    if (index.data(Qt::CheckStateRole).isValid())
                        area.setLeft(area.left() + 20);
                    // A disabled view's or row's text is muted, not gone.
                    if (area.width() > 2 && area.height() > 2 && OnTop(view->viewport(), area.center() + visible.topLeft()))
                        ContrastOn(name, shot, area,
                                   enabled && (index.flags() & Qt::ItemIsEnabled) ? kMinContrast : kMinDisabledContrast);
                }
                const QModelIndex first = model->index(row, 0, parent);
                if (model->hasChildren(first)) {
                    auto* tree = qobject_cast<const QTreeView*>(view);
                    if (tree && tree->isExpanded(first))
                        walk(first);
                }
            }
        };
        walk(view->rootIndex());
    }

    // A cell whose text its view cuts (the text needs more room than the
    // style gives it in the cell) shows the whole text in a tool tip under
    // the pointer: asked as the window asks when the pointer rests there.
    void CheckCutCellTip(QAbstractItemView* view, const QModelIndex& index, const QString& text, const QString& name)
    {
        // Where the text goes is known of a styled delegate's cells (a
        // calendar's day numbers are drawn by a delegate of their own).
        if (!qobject_cast<QStyledItemDelegate*>(view->itemDelegate(index)))
            return;
        QStyleOptionViewItem opt = CellOption(view, index);
        if (EdgeCuts(view, index))
            opt.rect = COneLineDelegate::ShownCell(opt);
        const QRect room = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        if (QFontMetrics(opt.font).horizontalAdvance(text) <= room.width() - 2 * margin)
            return;
        QWidget* viewport = view->viewport();
        const QRect shown = view->visualRect(index) & viewport->rect();
        if (shown.isEmpty())
            return;
        const QString tip = ToolTips::Ask(viewport, shown.center());
        if (tip.isEmpty())
            Add(name, QStringLiteral("is cut in its cell (%1 px of %2) and shows no tool tip")
                          .arg(QFontMetrics(opt.font).horizontalAdvance(text))
                          .arg(room.width() - 2 * margin));
        else if (tip != text)
            Add(name, QStringLiteral("is cut in its cell and its tool tip says \"%1\"").arg(tip));
    }

    // The tick box of a checkable cell stands out from the cell's face (3:1)
    // ticked and unticked: the state it shows as the window draws it, the
    // other drawn by the view's style on the same face.
    void CheckTickBox(QAbstractItemView* view, const QModelIndex& index)
    {
        const QStyleOptionViewItem opt = CellOption(view, index);
        QWidget* viewport = view->viewport();
        const QRect boxInView = TickBoxRect(view, index);
        const QRect shown = VisibleRect(viewport);
        const QRect box = QRect(viewport->mapTo(m_top, boxInView.topLeft()), boxInView.size()) & shown;
        if (box.isEmpty() || !OnTop(viewport, box.center()))
            return;
        ++m_count;
        const QRect cell = QRect(viewport->mapTo(m_top, opt.rect.topLeft()), opt.rect.size()) & shown;
        const QRect around = box.adjusted(-4, -4, 4, 4) & cell;
        const QRect inAround = box.translated(-around.topLeft());
        const bool ticked = opt.checkState != Qt::Unchecked;
        const bool disabled = !(opt.state & QStyle::State_Enabled);
        const QString text = index.data(Qt::DisplayRole).toString();
        auto judge = [&](const Ink& ink, bool tick) {
            if (ink.contrast >= kMinControlContrast)
                return;
            const QString kind = QLatin1String(tick ? "a ticked" : "an unticked")
                + QLatin1String(disabled ? " disabled" : "");
            Add(QStringLiteral("%1 row \"%2\"").arg(NameOf(view), text),
                QStringLiteral("draws %1 tick box that can hardly be seen: %2 on %3, contrast %4:1")
                    .arg(kind, QColor(ink.text).name(), QColor(ink.back).name())
                    .arg(ink.contrast, 0, 'f', 2));
        };
        QImage face = Render(around);
        const Ink drawn = InkOfBox(face, inAround);
        if (!drawn.drawn)
            return; // no face around it to measure against
        judge(drawn, ticked);
        // The other state on the face the row shows around the box.
        QPainter p(&face);
        p.fillRect(inAround, QColor(drawn.back));
        QStyleOptionViewItem other(opt);
        other.rect = QRect(viewport->mapTo(m_top, boxInView.topLeft()) - around.topLeft(), boxInView.size());
        other.checkState = ticked ? Qt::Unchecked : Qt::Checked;
        other.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange | QStyle::State_HasFocus);
        other.state |= ticked ? QStyle::State_Off : QStyle::State_On;
        view->style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &other, &p, view);
        p.end();
        judge(InkOfBox(face, inAround), !ticked);
    }

    const Keys& m_keys;
    QSet<QString> m_elides;
    QWidget* m_top = nullptr;
    QString m_where;
    QStringList m_faults;
    int m_count = 0;
    int m_bars = 0;
};

} // namespace Looks
