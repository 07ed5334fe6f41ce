#pragma once
// A table built from frames: a header of resizable column titles (CSplitter)
// over a scrolling column of rows (CMyTableItem). A row shows its cells
// (CMyHeaderLabel) side by side; a click on a cell folds it open into a
// detail part (captions and values, or a widget of the owner), a click on the
// detail title folds it back, and its cross removes it. Header changes reach
// every row so cells stay under their titles. GUI thread only.

#include <QFrame>
#include <QList>
#include <QMap>
#include <QSplitter>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

class CSplitter : public QSplitter
{
    Q_OBJECT
public:
    explicit CSplitter(QWidget* parent = nullptr);
    ~CSplitter() override;

signals:
    void splitterMoved(QList<int>& sizes);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void EmitSizes();
};

class CMyHeaderLabel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString text READ Text WRITE SetText)
public:
    explicit CMyHeaderLabel(const QString& text, QWidget* parent = nullptr);
    ~CMyHeaderLabel() override;

    void SetText(const QString& text)
    {
        m_text = text;
        update();
    }
    QString Text() const { return m_text; }
    // Where the text is painted: a text wider than that is cut there with
    // "…" and read whole in a tool tip under the pointer.
    QRect TextRect() const;
    bool IsTextCut() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString m_text;
};

class CMyTableItem : public QFrame
{
    Q_OBJECT
public:
    explicit CMyTableItem(QWidget* parent = nullptr);
    CMyTableItem(QWidget* content, QWidget* parent);
    ~CMyTableItem() override;

    void SetExtraVisible(bool visible);
    void SetTexts(const QStringList& texts);
    void SetDetailTexts(const QStringList& texts);
    QStringList Texts() const;

    // Makes n empty cells (the table calls it when the row is added).
    void MakeCells(int n);
    void SetKey(int key) { m_nKey = key; }
    int Key() const { return m_nKey; }
    bool IsOpen() const;
    void SetOpen(bool open);
    QSplitter* CellSplitter() const { return m_pSplitter; }
    QList<CMyHeaderLabel*> Cells() const { return m_cells; }
    QToolButton* RemoveButton() const { return m_pRemoveButton; }
    QLabel* DetailTitle() const { return m_pDetailTitle; }
    QWidget* DetailPart() const { return m_pDetail; }

signals:
    void released(int key, bool& removed);

public slots:
    void setSizes(QList<int>& sizes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    virtual void CreateDetails();

private:
    void Build();

    QSplitter* m_pSplitter = nullptr;
    QList<CMyHeaderLabel*> m_cells;
    QWidget* m_pDetail = nullptr;
    QLabel* m_pDetailTitle = nullptr;
    QLabel* m_pCaptions[3] = {nullptr, nullptr, nullptr};
    QLabel* m_pValues[3] = {nullptr, nullptr, nullptr};
    QWidget* m_pContent = nullptr;
    QVBoxLayout* m_pMainLayout = nullptr;
    QVBoxLayout* m_pDetailLayout = nullptr;
    QToolButton* m_pRemoveButton = nullptr;
    int m_nKey = -1;
};

class CMyCtrlTable : public QFrame
{
    Q_OBJECT
public:
    explicit CMyCtrlTable(QWidget* parent = nullptr);
    ~CMyCtrlTable() override;

    void SetHeaders(const QStringList& titles);
    int AddRow(CMyTableItem* row);
    void SetRowVisible(int key, bool visible);
    void SetAllRowsState(bool open);
    void Clear();
    const QMap<int, CMyTableItem*>& Rows() const { return m_rows; }
    static QStringList MimeTypes();
    CSplitter* Header() const { return m_pHeader; }
    int NextKey() const { return m_nNextKey; }

    // The column rule: with more than one size, the first and the last lose
    // 3 pixels.
    static void AdjustColumns(QList<int>& sizes);

signals:
    void splitterMoved(QList<int>& sizes);

public slots:
    void moveSplitter(QList<int>& sizes);
    void moveSplitter(int pos, int index);
    // Removes the row with that key: true and removed set when a row was taken
    // out; false and removed false for a key outside the range or without a
    // row. A row is freed after the event that asked for it has returned.
    // Every row's remove button is connected here: a table whose rows stand
    // for more than themselves overrides it.
    virtual bool remove(int key, bool& removed);

protected:
    void showEvent(QShowEvent* event) override;

    CSplitter* m_pHeader = nullptr;
    QList<QLabel*> m_headerLabels;
    QScrollArea* m_pScroll = nullptr;
    QWidget* m_pCenter = nullptr;
    QMap<int, CMyTableItem*> m_rows;
    QVBoxLayout* m_pMainLayout = nullptr;
    QVBoxLayout* m_pRowsLayout = nullptr;
    int m_nNextKey = 0;
    QWidget* m_pOwner = nullptr;

private:
    void EmitHeaderSizes();
};
