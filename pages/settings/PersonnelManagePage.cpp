/*
 * Shows the user accounts as a stack of cards and lets an administrator add, edit and delete them.
 * The form works on m_pEditCard, a card outside the list: the add and edit slots fill it, clicks
 * in the device tree reach it through sig_SingleDevice, and m_operation tells slot_OnBtnOK whether
 * to add or to edit. A save writes the user's record, then the device file and, for a new user,
 * the user list. When one of these fails, the earlier steps are undone and the form stays open;
 * the list cards take the new data only after a good save.
 */
#include "pages/settings/PersonnelManagePage.h"

#include "ui_PersonnelManagePage.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/FileCause.h"
#include "core/SettingsFile.h"
#include "core/Tr.h"
#include "core/UserFolder.h"
#include "core/UserPassword.h"
#include "core/XMLDeviceInfo.h"
#include "core/XmlHelpers.h"
#include "core/XmlUserInfo.h"
#include "platform/FileAccess.h"
#include "pages/settings/UserDeviceModel.h"
#include "pages/settings/UserInfoWidget.h"
#include "widgets/FieldLimit.h"
#include "widgets/PictureButton.h"
#include "widgets/ToolBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSettings>

namespace {

// Reads a fixed-size char field as UTF-8. strnlen stops at the field's size, so a field filled to
// its last byte without a terminating zero is not read past its end: "abcd" in a 4-byte field
// gives four characters.
QString FieldText(const char* field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size)));
}

// The longest name the form takes (bytes of UTF-8).
constexpr int kMaxNameBytes = 63;

// What made a write of `path`, or of another file of its folder, fail just
// now: the last failed write of this thread when it lies there (a good write
// of a file clears its failure), else what the drive says of the path.
void FailureOf(const QString& path, QString* failedPath, FileCause* cause)
{
    const XmlHelpers::WriteFailure last = XmlHelpers::LastWriteFailure();
    const QString lastPath = QString::fromStdString(last.path);
    // absolutePath leaves out the file name, so a failed data.xml counts for the userinfo.xml
    // beside it, while a failure in another folder belongs to some earlier save and is passed
    // over.
    if (!lastPath.isEmpty() && QFileInfo(lastPath).absolutePath() == QFileInfo(path).absolutePath()) {
        *failedPath = lastPath;
        *cause = last.cause;
        return;
    }
    *failedPath = path;
    *cause = WriteCause(path);
}

// Names the list file in failure reports; the writing itself goes through
// CDataManager::SaveUserList.
QString UserListPath()
{
    return CDataManager::Instance()->UserFolder() + QStringLiteral("/userlist.xml");
}

} // namespace

// Builds the page in an order that matters: setupUi comes first, the list area and its widget must
// exist before InitStyle styles them, and m_pListLayout must exist before LoadUsers inserts cards
// into it.
CPersonnelManagePage::CPersonnelManagePage(QWidget* parent, const SettingsPagePorts& ports)
    : QWidget(parent), m_ui(new Ui::CPersonnelManagePage), m_ports(ports)
{
    m_ui->setupUi(this);
    Ui::CPersonnelManagePage* f = m_ui.get();
    // The form's working copy. It is the card made with true and never enters m_pListLayout, so
    // Cards does not return it.
    m_pEditCard = new CUserInfoWidget(true, this);
    m_pEditCard->setObjectName(QStringLiteral("m_pEditCard"));
    f->m_cmbUserType->setCurrentIndex(-1);

    m_pListArea = new QScrollArea(this);
    m_pListArea->setObjectName(QStringLiteral("m_pListArea"));
    m_pListWidget = new QWidget(m_pListArea);
    m_pListWidget->setObjectName(QStringLiteral("userlist"));
    InitTexts();
    InitStyle();

    // The model is one shared instance, so check marks stay in it from one use of the form to the
    // next. That is why both adding and editing begin with UncheckAll.
    f->m_deviceTree->setModel(CUserDeviceModel::Instance());
    f->m_deviceTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    f->m_deviceTree->header()->setStretchLastSection(false);
    f->m_deviceTree->header()->hide();
    // The tree takes clicks only while the form is open; the add and edit slots enable it, and
    // closing the form disables it again.
    f->m_deviceTree->setEnabled(false);

    m_pToolBox = new CMyToolBox(this);
    // Taken out of the layout first, because the tool box takes m_backImage as its item and the
    // box then stands in its place.
    f->verticalLayout_5->removeWidget(f->m_backImage);
    f->verticalLayout_5->addWidget(m_pToolBox);
    m_pToolBox->AddItem(Tr("User.User Manager"), f->m_backImage, 0);
    m_pToolBox->setCurrentItem(0);

    m_pListLayout = new QVBoxLayout(m_pListWidget);
    m_pListLayout->setAlignment(Qt::AlignTop);
    m_pListArea->setWidget(m_pListWidget);
    m_pListArea->setWidgetResizable(true);

    f->m_cmbUserType->addItem(Tr("User.Normal user"), 0);
    // The list and the edit card share the top of one layout and swap places: whoever shows one
    // hides the other.
    f->verticalLayout_4->insertWidget(0, m_pListArea);
    f->verticalLayout_4->insertWidget(1, m_pEditCard);
    m_pEditCard->hide();

    f->m_btnUpdate->hide();
    // The type fields and m_btnDeviceMag are not shown again when the form opens. The button still
    // stands for right bit 4, so editing a user carries that stored right through unchanged.
    for (QWidget* w : {f->m_editWidget, static_cast<QWidget*>(f->m_btnOk), static_cast<QWidget*>(f->m_btnCancel),
                       static_cast<QWidget*>(f->m_lbType), static_cast<QWidget*>(f->m_cmbUserType),
                       static_cast<QWidget*>(f->m_btnDeviceMag)})
        w->hide();

    LoadUsers();

    connect(f->m_btnAdd, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtnAdd);
    connect(f->m_btnUpdate, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtnUpdate);
    connect(f->m_btnDelete, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtdDel);
    connect(f->m_btnEdit, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtnEdit);
    connect(f->m_btnCancel, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtnCancel);
    connect(f->m_btnOk, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtnOK);
    connect(f->m_deviceTree, &QTreeView::clicked, this, &CPersonnelManagePage::slot_OnClickTree);
    connect(f->m_btnEdit_2, &QToolButton::clicked, this, &CPersonnelManagePage::slot_OnBtnEdit2);
    connect(this, &CPersonnelManagePage::sig_SingleDevice, m_pEditCard, &CUserInfoWidget::slot_SingleDevice);
    // The validator restrains typing, but a line edit still hands out unfinished input such as an
    // empty text, so AddUser checks the name again.
    f->m_editUserName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-zA-Z0-9]+$")), f->m_editUserName));
    f->m_editPhone->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9-]+$")), f->m_editPhone));
    // What the password fields do not take is said at the field, so the
    // password the operator hands on is the one stored.
    FieldLimit::LimitNewPasswordField(f->m_edPassword);
    FieldLimit::LimitNewPasswordField(f->m_edPasswordCheck);
}

// Defined here, where the generated form header makes Ui::CPersonnelManagePage a complete type;
// the smart pointer needs that to delete it.
CPersonnelManagePage::~CPersonnelManagePage() = default;

// Replaces each caption by the translation of its own text. This works only while the captions are
// still keys, so it runs once, straight after setupUi and not again on translated text.
void CPersonnelManagePage::InitTexts()
{
    Ui::CPersonnelManagePage* f = m_ui.get();
    // The form carries the keys of its captions.
    for (QLabel* l : {f->m_lbUserName, f->m_lbPassword, f->m_lbphone, f->m_lbType, f->m_lbPower, f->m_lbPasswordRedefine})
        l->setText(Tr(l->text()));
    for (QToolButton* b : std::initializer_list<QToolButton*>{
             f->m_btnEdit_2, f->m_btnMonitor, f->m_btnPlayback, f->m_btnPtz, f->m_btnBackUp, f->m_btnDeviceMag,
             f->m_btnDecod, f->m_btnAlarm, f->m_btnEmap, f->m_btnUpdate, f->m_btnAdd, f->m_btnDelete, f->m_btnEdit,
             f->m_btnOk, f->m_btnCancel})
        b->setText(Tr(b->text()));
    // Hidden but still in RightButtons, where it holds bit 5. Taking it out of that list would
    // shift the bits of the buttons after it.
    f->m_btnDecod->hide();
}

// Applies the sizes, colours and margins of the current style. Sizes that the style leaves at zero
// are skipped, so the form's own sizes stay in force.
void CPersonnelManagePage::InitStyle()
{
    Ui::CPersonnelManagePage* f = m_ui.get();
    CAppContext* hub = CAppContext::Instance();
    const CUiStyle& style = hub->Style();
    // Captions take the form's background, not a box of their own.
    setStyleSheet(QStringLiteral("QWidget#m_editWidget{%1}QWidget#m_editWidget QLabel{background:transparent;}")
                      .arg(hub->StyleValue(QStringLiteral("/MultiView/SUB_BKGround"))));
    f->bottom->setStyleSheet(
        QStringLiteral("QWidget#bottom{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/TAIL_BKGround"))));
    f->m_deviceTree->setStyleSheet(QStringLiteral("QWidget#m_deviceTree{border:1px solid %1}").arg(style.m_borderColorText));
    for (QToolButton* b : {f->m_btnAdd, f->m_btnUpdate, f->m_btnDelete, f->m_btnEdit, f->m_btnCancel, f->m_btnOk}) {
        // Both start at zero, so the button gets a fixed size only when the style call fills in a
        // width and a height.
        int w = 0, h = 0;
        b->setStyleSheet(hub->ToolButtonStyleSheet(QStringLiteral("MainWig_Operate_Btn"), w, h, false, false));
        if (w > 0 && h > 0)
            b->setFixedSize(w, h);
    }
    hub->SetupPictureButton(f->m_btnEdit_2, QStringLiteral("UIInside_Operate_Chk"));
    for (CPictureButton* b : RightButtons())
        hub->SetupPictureButton(b, QStringLiteral("UIInside_Operate_Chk"));
    m_pListArea->setStyleSheet(QStringLiteral("QScrollArea{border:1px solid %1;}").arg(style.m_borderColorText));
    m_pListWidget->setStyleSheet(
        QStringLiteral("QWidget#userlist{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_CTGround"))));

    if (style.m_playbackSideWidth > 0)
        f->Options->setFixedWidth(style.m_playbackSideWidth);
    // The width left inside the side margins: a side width of 240 with margins of 10 and 10 gives
    // 220. A result of zero or less leaves the width as it is.
    const int inner = style.m_mainSideWidth - style.m_mainSideMargins[0] - style.m_mainSideMargins[2];
    if (inner > 0)
        f->m_backImage->setFixedWidth(inner);
    f->verticalLayout_5->setContentsMargins(style.m_playbackSideMargins[0], style.m_playbackSideMargins[1],
                                           style.m_playbackSideMargins[2], style.m_playbackSideMargins[3]);
    // A non-zero setting moves the side widget to the front of the row. It is removed first so
    // that the insertion at index 0 is a move.
    if (style.m_leftRightSpacing != 0) {
        f->horizontalLayout->removeWidget(f->widget);
        f->horizontalLayout->insertWidget(0, f->widget);
    }
    int l = 0, t = 0, r = 0, b = 0, spacing = 0;
    hub->MainMargins(l, t, r, b);
    hub->MainSpacing(spacing);
    f->horizontalLayout->setContentsMargins(l, t, r, b);
    f->horizontalLayout->setSpacing(spacing);
}

// The index in this list is the bit number in UserPower. RightBits writes by it and slot_OnBtnEdit
// reads by it, so a changed order would give stored users other rights.
QList<CPictureButton*> CPersonnelManagePage::RightButtons() const
{
    Ui::CPersonnelManagePage* f = m_ui.get();
    // In the order of the right bits 0 to 7.
    return {f->m_btnMonitor, f->m_btnPlayback, f->m_btnPtz,   f->m_btnBackUp,
            f->m_btnDeviceMag, f->m_btnDecod,  f->m_btnAlarm, f->m_btnEmap};
}

// Packs the checked buttons into the value stored as UserPower. With the first and third button
// checked, bits 0 and 2 are set and the result is 1 + 4 = 5; with none checked it is 0.
int CPersonnelManagePage::RightBits() const
{
    int bits = 0;
    const QList<CPictureButton*> buttons = RightButtons();
    for (int bit = 0; bit < buttons.size(); ++bit)
        if (buttons[bit]->isChecked())
            bits |= 1 << bit;
    return bits;
}

// Collects the cards in layout order, from top to bottom. AddUserCard inserts at the top, so the
// card added last comes first; layout items that hold no card are skipped.
QList<CUserInfoWidget*> CPersonnelManagePage::Cards() const
{
    QList<CUserInfoWidget*> cards;
    for (int i = 0; i < m_pListLayout->count(); ++i)
        if (auto* card = qobject_cast<CUserInfoWidget*>(m_pListLayout->itemAt(i)->widget()))
            cards << card;
    return cards;
}

// Gives the state this page last acted on, which may differ from what the tree shows right after a
// click. A node without an entry counts as unchecked, which fits a cleared map only when the tree
// was cleared with it.
int CPersonnelManagePage::SeenCheckState(uint32_t kind, uint32_t id) const
{
    auto it = m_checkStates.find({kind, id});
    return it == m_checkStates.end() ? int(Qt::Unchecked) : it->second;
}

// Makes one card for each user of the list whose folder holds a record, and drops the other
// entries from the list. The file is written once after the walk, and only when something was
// dropped.
void CPersonnelManagePage::LoadUsers()
{
    const QString root = CUserInfoWidget::UserRootFolder();
    if (!QFileInfo(root).isDir()) {
        m_ports.Ask("Tip.Can't find the user!", true);
        return;
    }
    CDataManager* store = CDataManager::Instance();
    // Any other user gets an empty list here, without a prompt.
    if (store->CurrentUserName() != QLatin1String("admin"))
        return;
    CUserListXml* list = store->UserList();
    CUserListEntry entry;
    bool erased = false;
    int r = list->FirstUser(&entry);
    while (r == 0) {
        const QString folder = UserFolder::Resolve(root, FieldText(entry.UserName, sizeof(entry.UserName)));
        const QString info = folder + QStringLiteral("/userinfo.xml");
        // The empty folder must be tested too: info would then be "/userinfo.xml", a path at the
        // root of the drive that has nothing to do with the user.
        if (folder.isEmpty() || !QFileInfo(info).isFile()) {
            erased = true;
            // Passing true drops the entry just read and moves on to the next. The list in memory
            // changes at once, the file only with the save after the loop.
            r = list->NextUser(&entry, true);
            continue;
        }
        auto* card = new CUserInfoWidget(false, m_pListWidget);
        // What loaded is shown. A record that could not be read whole (kept
        // aside and told at the login) shows the user by its folder's name
        // under the list's id, so that it can be edited and deleted.
        CUserInfoXml& record = card->m_userInfo;
        if (record.Load(info.toUtf8().constData()) != XML_OK)
            XmlHelpers::CopyText(record.UserName, QFileInfo(folder).fileName().toUtf8().constData());
        // The card stands for the listed user: the list's id, also where the
        // record names another (one that a rebuilt list gave another user),
        // so that editing and deleting reach this user and no other. The
        // record takes it at its next save.
        if (record.UserID != entry.UserID)
            qWarning("the record of user %s names the id %u; the user list gives it %u", qPrintable(info),
                     record.UserID, entry.UserID);
        record.UserID = entry.UserID;
        card->LoadDeviceFile(folder + QStringLiteral("/data.xml"));
        AddUserCard(card);
        r = list->NextUser(&entry, false);
    }
    Failure failure;
    // A failed write does not stop the page: the shortened list stays in memory and KeepUserList
    // has the write tried again.
    if (erased && !SaveUserList(&failure))
        KeepUserList(failure);
}

// Puts the card at the top, so users loaded from the list appear in reverse order and a newly
// added one is seen first. The card must know its page before it is used.
void CPersonnelManagePage::AddUserCard(CUserInfoWidget* card)
{
    card->SetPage(this);
    m_pListLayout->insertWidget(0, card);
}

// Keeps at most one card active; null means that none is chosen, which the edit and delete slots
// test. Clicking A, then B, then B again makes A active, then collapses A and makes B active, then
// leaves none active.
void CPersonnelManagePage::slot_activeWidger(CUserInfoWidget* card)
{
    if (!m_pActiveCard) {
        m_pActiveCard = card;
    } else if (m_pActiveCard != card) {
        m_pActiveCard->Expand(false);
        m_pActiveCard = card;
    } else {
        m_pActiveCard = nullptr;
    }
}

// Switches the page between form and list: 1 opens the form for adding, 2 for editing, 3 follows a
// finished save and 4 a cancel. The name can be typed only in mode 1, because it also names the
// user's folder and an edit does not rename that.
void CPersonnelManagePage::SetUIWidget(int mode)
{
    Ui::CPersonnelManagePage* f = m_ui.get();
    const bool form = mode == 1 || mode == 2;
    if (mode == 1 || mode == 2)
        f->m_editUserName->setEnabled(mode == 1);
    // Other values change nothing on the page.
    if (mode < 1 || mode > 4)
        return;
    f->m_btnAdd->setVisible(!form);
    f->m_btnDelete->setVisible(!form);
    f->m_btnEdit->setVisible(!form);
    f->m_editWidget->setVisible(form);
    f->m_btnOk->setVisible(form);
    f->m_btnCancel->setVisible(form);
    f->m_btnUpdate->hide();
}

// Opens the form for a new user and resets all that an earlier add or edit may have left in it,
// the locked right buttons included.
void CPersonnelManagePage::slot_OnBtnAdd()
{
    Ui::CPersonnelManagePage* f = m_ui.get();
    f->m_deviceTree->setEnabled(true);
    CUserDeviceModel::Instance()->UncheckAll();
    // After an edit the working card still shares that user's device file. A fresh one keeps the
    // tree clicks of this add out of the other user's devices.
    m_pEditCard->ShareDeviceFile(std::make_shared<XMLDeviceInfo>());
    m_pEditCard->SetUserInfo(CUserInfoXml());
    m_pEditCard->UpdateView();
    m_pEditCard->show();
    m_pListArea->hide();
    // Has to go together with UncheckAll above: a device still noted as checked would make
    // ApplyItemCheck ignore the click that checks it for the new user.
    m_checkStates.clear();
    m_picturePath.clear();
    f->m_lbPic->setPixmap(QPixmap());
    SetUIWidget(1);
    for (QLineEdit* e : {f->m_editUserName, f->m_editPhone, f->m_edPassword, f->m_edPasswordCheck})
        e->clear();
    // An edit of a manager puts another caption on this entry, so it is set back here.
    f->m_cmbUserType->setItemText(0, Tr("User.Normal user"));
    for (CPictureButton* b : RightButtons())
        b->setChecked(false);
    m_operation = 1;
    for (CPictureButton* b : RightButtons())
        b->SetEnabled(true);
}

// Fills the form from the active card. The working card gets its own copy of the record but shares
// the device file object with the list card, so tree clicks change the object that both hold.
void CPersonnelManagePage::slot_OnBtnEdit()
{
    Ui::CPersonnelManagePage* f = m_ui.get();
    if (!m_pActiveCard) {
        m_ports.Ask("Tip.Please select one user!", true);
        return;
    }
    const CUserInfoXml& record = m_pActiveCard->m_userInfo;
    // A manager's rights and devices are locked in the form; phone, password and picture stay open
    // to change.
    const bool manager = record.UserType == USER_TYPE_MANAGER;
    f->m_deviceTree->setEnabled(!manager);
    CheckUserDevices(m_pActiveCard->m_deviceXml);
    m_pEditCard->SetUserInfo(record);
    m_pEditCard->ShareDeviceFile(m_pActiveCard->m_deviceXml);
    // Taken from the record so that saving without choosing a new picture stores the old path
    // again.
    m_picturePath = FieldText(record.PicturePath, sizeof(record.PicturePath));
    m_pEditCard->show();
    f->m_editUserName->setText(FieldText(record.UserName, sizeof(record.UserName)));
    f->m_editPhone->setText(FieldText(record.UserPhone, sizeof(record.UserPhone)));
    // A stored password is never shown: empty fields keep it.
    f->m_edPassword->clear();
    f->m_edPasswordCheck->clear();
    f->m_cmbUserType->setItemText(0, Tr(manager ? "User.System manager" : "User.Normal user"));
    const QList<CPictureButton*> buttons = RightButtons();
    for (int bit = 0; bit < buttons.size(); ++bit) {
        // The reverse of RightBits: a stored value of 5 checks the buttons 0 and 2. The cast to
        // unsigned keeps the shift well defined for a negative value as well.
        buttons[bit]->setChecked((uint32_t(record.UserPower) >> bit) & 1u);
        buttons[bit]->SetEnabled(!manager);
    }
    f->m_lbPic->setPixmap(UserPicture(m_picturePath, f->m_lbPic->size()));
    m_pListArea->hide();
    SetUIWidget(2);
    m_operation = 3;
}

// Shows a user's devices in the tree and notes the same states in m_checkStates. A device that the
// tree no longer holds is still noted; without a device file everything stays unchecked.
void CPersonnelManagePage::CheckUserDevices(const std::shared_ptr<XMLDeviceInfo>& deviceFile)
{
    CUserDeviceModel* model = CUserDeviceModel::Instance();
    model->UncheckAll();
    m_checkStates.clear();
    if (!deviceFile)
        return;
    std::vector<std::pair<int, int>> devices;
    DEVICE_INFO dev;
    for (int r = deviceFile->FirstDevice(dev); r == 0; r = deviceFile->NextDevice(dev))
        devices.emplace_back(dev.ID, dev.OrgID);
    // setCheckState is not a click, so slot_OnClickTree does not run and the state must be noted
    // by hand. Without the note, unchecking such a device would look like no change and it would
    // never be removed.
    for (const auto& d : devices) {
        m_checkStates[{NODE_DEVICE, uint32_t(d.first)}] = Qt::Checked;
        if (QStandardItem* item = model->FindDeviceNode(d.first, d.second))
            item->setCheckState(Qt::Checked);
    }
}

// Shows the chosen picture at once but only remembers its path; the record takes it when the form
// is saved. An empty choice keeps the present picture.
void CPersonnelManagePage::slot_OnBtnEdit2()
{
    FileChoiceRequest request;
    request.kind = FileChoice::OpenFile;
    request.title = Tr("Select File");
    request.start = QDir::currentPath();
    request.filter = QStringLiteral("picture (*.jpg *.png *.jpeg)");
    const QString chosen = m_ports.Choose(this, request);
    if (chosen.isEmpty())
        return;
    m_ui->m_lbPic->setPixmap(UserPicture(chosen, m_ui->m_lbPic->size()));
    m_picturePath = chosen;
}

// The view reports a click anywhere on a row, not just on its check box, so ApplyItemCheck has to
// find out whether the state changed at all.
void CPersonnelManagePage::slot_OnClickTree(const QModelIndex& index)
{
    Tree_Item_Node node;
    if (!IndexNode(index, node))
        return;
    m_clickedNode = node;
    m_hasClickedNode = true;
    if (QStandardItem* item = CUserDeviceModel::Instance()->itemFromIndex(index))
        ApplyItemCheck(item);
}

// Carries a changed check mark to the working card, one signal for each device, and from a group
// down to its children. If a group holds devices 7 and 9 and 7 was already checked, checking the
// group emits the signal for 9 alone.
void CPersonnelManagePage::ApplyItemCheck(QStandardItem* item)
{
    Tree_Item_Node node;
    if (!CDeviceListModelBase::NodeOf(item, node))
        return;
    const int state = item->checkState();
    const std::pair<uint32_t, uint32_t> key{node.NodeType, node.ID};
    // A click that merely selects the row leaves the state as last seen, and nothing is sent.
    if (SeenCheckState(node.NodeType, node.ID) == state)
        return;
    m_checkStates[key] = state;
    const bool removed = state == Qt::Unchecked;
    if (node.NodeType != NODE_GROUP) {
        emit sig_SingleDevice(long(node.ID), removed);
        return;
    }
    // The children have no count here; the first row without a child ends the loop.
    for (int row = 0;; ++row) {
        QStandardItem* child = CUserDeviceModel::ChildAt(item, row);
        if (!child)
            break;
        child->setCheckState(Qt::CheckState(state));
        Tree_Item_Node childNode;
        if (!CDeviceListModelBase::NodeOf(child, childNode))
            continue;
        // The nested group's own box was set just above, since the recursive call reads the new
        // state from the item and compares it with the one last seen.
        if (childNode.NodeType == NODE_GROUP) {
            ApplyItemCheck(child);
            continue;
        }
        // Compared before the new state is noted below; in the other order no difference would
        // ever be found.
        if (SeenCheckState(childNode.NodeType, childNode.ID) != state)
            emit sig_SingleDevice(long(childNode.ID), removed);
        m_checkStates[{childNode.NodeType, childNode.ID}] = state;
    }
}

// Returns true when the action is refused, after telling the operator, so callers leave on true.
bool CPersonnelManagePage::RefuseUnlessAdmin()
{
    if (CDataManager::Instance()->IsAdmin())
        return false;
    m_ports.Ask("Tip.No power!", true);
    return true;
}

void CPersonnelManagePage::Log(const char* key, const QString& name)
{
    CAppContext::Instance()->PostOperationLog(Tr(key) + name);
}

// Carries out the open add or edit. A false result means the operator has been told why, and
// returning at once keeps the form open with the input in it; only success goes on to close it.
void CPersonnelManagePage::slot_OnBtnOK()
{
    if (m_operation == 1 || m_operation == 3) {
        if (RefuseUnlessAdmin())
            return;
        if (m_operation == 1 && !AddUser())
            return;
        // EditUser uses m_pActiveCard without testing it, so the test has to come before the call.
        if (m_operation == 3 && m_pActiveCard && !EditUser())
            return;
    }
    CommonEnd();
}

void CPersonnelManagePage::CommonEnd()
{
    m_pEditCard->hide();
    m_pListArea->show();
    SetUIWidget(3);
    m_ui->m_deviceTree->setEnabled(false);
}

void CPersonnelManagePage::slot_OnBtnCancel()
{
    m_pEditCard->hide();
    m_pListArea->show();
    SetUIWidget(4);
    m_ui->m_deviceTree->setEnabled(false);
}

void CPersonnelManagePage::slot_OnBtnUpdate() {}

// Two empty fields match as well, which EditUser takes as a wish to keep the stored password.
bool CPersonnelManagePage::PasswordsMatch()
{
    if (m_ui->m_edPassword->text() == m_ui->m_edPasswordCheck->text())
        return true;
    m_ports.Ask("Tip.Please make sure the input password is right!", true);
    return false;
}

// Counts UTF-8 bytes, not characters: a path of 128 two-byte letters makes 256 bytes and is
// refused. Both save paths ask this before the path is copied into the record.
bool CPersonnelManagePage::PictureFits()
{
    // The record's field holds 255 bytes and its terminating zero.
    if (m_picturePath.toUtf8().size() < int(sizeof(CUserInfoXml::PicturePath)))
        return true;
    m_ports.Ask("Tip.The picture path is too long!", true);
    return false;
}

// Checks the input first, while there is nothing to undo, then enters the user in the list in
// memory, frees the folder name and writes the record, the device file and last the user list.
// With that order the list file gains the new name only once both of the user's files are written.
bool CPersonnelManagePage::AddUser()
{
    Ui::CPersonnelManagePage* f = m_ui.get();
    CDataManager* store = CDataManager::Instance();
    const QString name = f->m_editUserName->text();
    const QString phone = f->m_editPhone->text();
    const QString password = f->m_edPassword->text();
    if (!PasswordsMatch())
        return false;
    // The name becomes a folder name too, so it must pass the folder rules besides fitting the
    // byte limit.
    if (name.toUtf8().size() > kMaxNameBytes || !UserFolder::IsValidUserName(name)) {
        // The text states the limit the name field keeps.
        m_ports.AskText(Tr("Tip.Please input the user name!").arg(f->m_editUserName->maxLength()), true);
        return false;
    }
    // The logged-in user's name is compared without regard to case: for a login as "admin",
    // "Admin" is refused too.
    if (store->UserList()->NameExists(name.toUtf8().constData())
        || name.compare(store->CurrentUserName(), Qt::CaseInsensitive) == 0) {
        m_ports.Ask("Tip.The user exists,please change another name!", true);
        return false;
    }
    if (!PictureFits())
        return false;
    CUserInfoXml& record = m_pEditCard->m_userInfo;
    // Still ahead of the first change to the user list, so a refusal here needs no clean-up.
    if (!UserPassword::SetPassword(record, password)) {
        m_ports.Ask("Tip.The password is too long!", true);
        return false;
    }
    XmlHelpers::CopyText(record.UserName, name.toUtf8().constData());
    XmlHelpers::CopyText(record.UserPhone, phone.toUtf8().constData());
    XmlHelpers::CopyText(record.PicturePath, m_picturePath.toUtf8().constData());
    record.UserPower = RightBits();

    CUserListXml* list = store->UserList();
    CUserListEntry entry;
    XmlHelpers::CopyText(entry.UserName, record.UserName);
    const int id = list->AddUser(&entry);
    if (id < 0) {
        m_ports.Ask("Tip.The user exists,please change another name!", true);
        return false;
    }
    // The record needs the id the list gave out before it is saved, as LoadUsers compares the two
    // at the next start.
    record.UserID = uint32_t(id);

    // A folder left by an earlier user of this name is not inherited: it is
    // moved aside (and back when the user cannot be written).
    Moves moved;
    Failure failure;
    const QString root = CUserInfoWidget::UserRootFolder();
    // moved is filled step by step, so after a failure halfway it names just the folders that
    // MoveBack has to return.
    bool written = MoveLeftoverFolders(name, &moved);
    // Looked at after the move and before the first save, when the path must be free. exists()
    // follows links and is false for a link that leads nowhere, so links are tested separately.
    const QString folder = m_pEditCard->UserFolderPath();
    // Only a folder this add makes is removed when it is undone.
    const bool made = written && !folder.isEmpty() && !QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink();
    if (!written || !made) {
        // No XML file has been written at this point, so the last write failure could only tell of
        // an earlier save; the drive is asked instead, by way of a path in the root folder.
        failure.path = folder.isEmpty() ? root : folder;
        failure.cause = WriteCause(root + QStringLiteral("/userlist.xml"));
        written = false;
    } else if (m_pEditCard->SaveUserInfo() != 0) {
        FailureOf(folder + QStringLiteral("/userinfo.xml"), &failure.path, &failure.cause);
        written = false;
    } else if (m_pEditCard->SaveDeviceFile(true) != 0) {
        FailureOf(folder + QStringLiteral("/data.xml"), &failure.path, &failure.cause);
        written = false;
    } else if (!SaveUserList(&failure)) {
        written = false;
    }
    if (!written) {
        // Nothing of the user stays: no entry, no folder, the folders moved
        // aside back in their place, the user list as it was.
        list->RemoveUser(uint32_t(id));
        // The new folder must go before MoveBack runs, because a folder moved aside may return to
        // this very name and a rename does not replace an existing folder.
        if (made)
            DeleteDirectory(folder);
        MoveBack(moved);
        qWarning("the user %s was not added: %s could not be saved (%s); nothing of the user is kept", qPrintable(name),
                 qPrintable(failure.path), CauseText(failure.cause == FileCause::None ? FileCause::InputOutput : failure.cause));
        SayFailure(failure, "Tip.The user was not added");
        return false;
    }
    // Config.ini may still hold a login remembered for an earlier user of the same name, which
    // must not pass to this one.
    ForgetRememberedLoginOrSay(name);

    // The list gets a card of its own with a copy of the record, since the working card is reused
    // for the next add or edit.
    auto* card = new CUserInfoWidget(false, m_pListWidget);
    card->SetUserInfo(record);
    card->ShareDeviceFile(m_pEditCard->m_deviceXml);
    AddUserCard(card);
    f->m_deviceTree->setEnabled(false);
    Log("User.Add user", name);
    if (m_ports.refreshUserList)
        m_ports.refreshUserList();
    return true;
}

// Saves the working card's record and devices for the active user. The user list is not written,
// because neither name nor id changes here. The list card and the logged-in user's record are
// updated only after both files are saved.
bool CPersonnelManagePage::EditUser()
{
    Ui::CPersonnelManagePage* f = m_ui.get();
    CDataManager* store = CDataManager::Instance();
    const QString phone = f->m_editPhone->text();
    const QString password = f->m_edPassword->text();
    if (!PasswordsMatch() || !PictureFits())
        return false;
    CUserInfoXml& record = m_pEditCard->m_userInfo;
    // Both fields empty: the stored password stays as it is.
    const bool newPassword = !password.isEmpty();
    if (newPassword && !UserPassword::SetPassword(record, password)) {
        m_ports.Ask("Tip.The password is too long!", true);
        return false;
    }
    XmlHelpers::CopyText(record.UserPhone, phone.toUtf8().constData());
    XmlHelpers::CopyText(record.PicturePath, m_picturePath.toUtf8().constData());
    record.UserPower = RightBits();
    // Both files are written or neither: a record written before the device
    // file failed gets its old bytes back, and the shared device file its
    // stored devices; the form stays open with what was chosen.
    const QString folder = m_pEditCard->UserFolderPath();
    const QString infoPath = folder + QStringLiteral("/userinfo.xml");
    Failure failure;
    bool written = true;
    QStringList left; // files that hold the change though it was not saved
    MadeFolders made; // a user folder that was gone, made again for the save
    {
        // The block sets the life of this object: both saves must happen within it, and PutBack
        // has to be called before it ends. What PutBack returns are the files it could not
        // restore.
        XmlHelpers::WriteTogether together;
        if (m_pEditCard->SaveUserInfo(&made) != 0) {
            // Read right after the failed save, before PutBack, because the failure is kept per
            // thread and a later write can replace it.
            FailureOf(infoPath, &failure.path, &failure.cause);
            written = false;
        } else if (m_pEditCard->SaveDeviceFile(false) != 0) {
            FailureOf(folder + QStringLiteral("/data.xml"), &failure.path, &failure.cause);
            written = false;
        }
        if (!written)
            for (const std::string& file : together.PutBack())
                left << ShownPath(QString::fromStdString(file));
    }
    if (!written) {
        // Comes after PutBack, so the files are dealt with before the folder that was made for
        // them.
        made.Undo();
        const QString user = FieldText(record.UserName, sizeof(record.UserName));
        const char* cause = CauseText(failure.cause == FileCause::None ? FileCause::InputOutput : failure.cause);
        if (left.isEmpty())
            qWarning("the change of user %s was not saved: %s could not be saved (%s); its files stay as they were",
                     qPrintable(user), qPrintable(failure.path), cause);
        else
            qWarning("the change of user %s was not saved: %s could not be saved (%s); %s could not be put back and "
                     "hold the change, the other files stay as they were",
                     qPrintable(user), qPrintable(failure.path), cause, qPrintable(left.join(QStringLiteral(", "))));
        if (m_pActiveCard->m_deviceXml && !m_pActiveCard->IsAdministrator())
            m_pActiveCard->LoadDeviceFile(QString::fromUtf8(m_pActiveCard->m_deviceXml->Path()));
        if (left.isEmpty())
            SayFailure(failure, "Tip.The user could not be saved!");
        else
            m_ports.AskText(SaveFailureWords(failure.path, failure.cause) + QLatin1Char(' ')
                                + Tr("Tip.Saved only in part").arg(left.join(QStringLiteral(", "))),
                            true);
        return false;
    }
    const QString name = FieldText(record.UserName, sizeof(record.UserName));
    if (newPassword)
        ForgetRememberedLoginOrSay(name);
    // The logged-in user's own record (screen lock, login data) follows.
    if (name.compare(store->CurrentUserName(), Qt::CaseInsensitive) == 0) {
        CUserInfoXml* current = store->CurrentUser();
        // CopyFrom replaces the remembered cipher along with the rest, so the one in use is saved
        // first. It is restored only when the password stayed the same; a new password makes the
        // old cipher useless.
        const std::string remembered = current->RememberCipher;
        current->CopyFrom(&record);
        if (!newPassword)
            current->RememberCipher = remembered;
    }
    m_pActiveCard->SetUserInfo(record);
    m_pActiveCard->ShareDeviceFile(m_pEditCard->m_deviceXml);
    Log("User.Edit user", f->m_editUserName->text());
    return true;
}

// Deletes the active user after a question. The right to do so, the selection and the manager type
// are checked in turn, each with its own message, before anything is asked.
void CPersonnelManagePage::slot_OnBtdDel()
{
    if (RefuseUnlessAdmin())
        return;
    if (!m_pActiveCard) {
        m_ports.Ask("Tip.Please select one user!", true);
        return;
    }
    if (m_pActiveCard->m_userInfo.UserType == USER_TYPE_MANAGER) {
        m_ports.Ask("Tip.Administrator can't be deleted!", true);
        return;
    }
    const QString name = FieldText(m_pActiveCard->m_userInfo.UserName, sizeof(m_pActiveCard->m_userInfo.UserName));
    // The text names the user where its "%1" stands (after it when a
    // language's text has none).
    QString question = Tr("Tip.Are you sure to delete the user :");
    // With the name bob, a text "Delete %1?" becomes "Delete bob?", and a text "Delete: " becomes
    // "Delete: bob".
    question = question.contains(QLatin1String("%1")) ? question.arg(name) : question + name;
    // The answer 1 is the consent; false asks a question where the plain notices pass true.
    if (m_ports.AskText(question, false) == 1)
        DeleteUser(m_pActiveCard);
    if (m_ports.refreshUserList)
        m_ports.refreshUserList();
}

// Removes the folder first and goes on only when it is gone. If part of it remains, the list entry
// and the card stay, so the operator can try again. After that come the list in memory, the card,
// the list file and the remembered login.
void CPersonnelManagePage::DeleteUser(CUserInfoWidget* card)
{
    CDataManager* store = CDataManager::Instance();
    const CUserInfoXml& record = card->m_userInfo;
    // The folder comes from the user list's entry of the card's id, never
    // from the card's name: a direct child of "../User", never the
    // administrator's or the logged-in user's.
    CUserListEntry entry;
    const QString root = CUserInfoWidget::UserRootFolder();
    QString folder;
    QString listed;
    // folder stays empty when the id is not listed or the name fails a check, and the test below
    // then ends the deletion.
    if (store->UserList()->FindUser(record.UserID, &entry) == 0) {
        listed = FieldText(entry.UserName, sizeof(entry.UserName));
        if (UserFolder::IsValidUserName(listed) && listed.compare(QLatin1String("admin"), Qt::CaseInsensitive) != 0
            && listed.compare(store->CurrentUserName(), Qt::CaseInsensitive) != 0)
            folder = UserFolder::Resolve(root, listed);
    }
    // Requires the folder's parent to be the user root itself: root/bob passes, while root/a/b and
    // the root folder do not.
    if (folder.isEmpty() || QFileInfo(folder).absolutePath() != QDir(root).absolutePath()) {
        m_ports.Ask("Tip.The user could not be deleted!", true);
        return;
    }
    if (!DeleteDirectory(folder)) {
        m_ports.Ask("Tip.The user could not be deleted!", true);
        return;
    }
    // record is a reference into the card, so the name is copied before the card is deleted; after
    // that only name and listed may be used.
    const QString name = FieldText(record.UserName, sizeof(record.UserName));
    store->DeleteUser(long(record.UserID));
    m_pListLayout->removeWidget(card);
    // The active card must not keep pointing at a deleted one, as the edit and delete slots would
    // use it.
    if (m_pActiveCard == card)
        m_pActiveCard = nullptr;
    delete card;
    // The folder is gone, so the user can no longer log in: a list that
    // cannot be written now still names the user and is written without
    // it once there is room.
    Failure failure;
    if (!SaveUserList(&failure))
        KeepUserList(failure);
    // The login dialog keeps no password of a user who is gone.
    ForgetRememberedLoginOrSay(listed);
    Log("User.Del user", name);
}

// Deletes a file, a link or a whole folder tree, depth first. Results of the single steps are not
// collected: anything that could not be removed keeps its folder from being removed, and the check
// at the end sees that. A path that does not exist counts as success.
bool CPersonnelManagePage::DeleteDirectory(const QString& path)
{
    const QFileInfo top(path);
    if (top.isSymLink())
        return QFile::remove(path); // the link itself, never what it names
    if (!top.exists())
        return true;
    if (!top.isDir()) {
        // On Windows a read-only file cannot be removed, so the write permission is set first.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        return QFile::remove(path);
    }
    // A folder of its own (not a link): make it writable and searchable.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                    | QFileDevice::ExeOwner);
    // Hidden and system entries must be asked for expressly; one left unlisted would make rmdir
    // fail, since it removes only empty folders.
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        const QString p = path + QLatin1Char('/') + e.fileName();
        // Tested before isDir, which is also true for a link to a folder. Otherwise the recursion
        // would be entered for a link instead of removing it here.
        if (e.isSymLink()) {
            QFile::remove(p);
        } else if (e.isDir()) {
            DeleteDirectory(p);
        } else {
            QFile::setPermissions(p, QFile::permissions(p) | QFileDevice::WriteOwner);
            QFile::remove(p);
        }
    }
    QDir().rmdir(path);
    // A new QFileInfo, because top may answer from what it cached before the deletion.
    const QFileInfo after(path);
    return !after.exists() && !after.isSymLink();
}

// Renames each entry of the root folder whose name equals the new user's apart from case, so "Bob"
// makes way for "bob". Files and links count as well as folders. It stops at the first rename that
// fails; the moves made until then stand in moved for the caller to undo.
bool CPersonnelManagePage::MoveLeftoverFolders(const QString& name, Moves* moved) const
{
    const QString root = CUserInfoWidget::UserRootFolder();
    QDir dir(root);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        QString aside = entry + QStringLiteral(".old");
        // Looks for a free name: "bob.old", then "bob.old2", "bob.old3" and so on. A link that
        // leads nowhere is taken as occupied too, though exists() does not see it.
        for (int n = 2; dir.exists(aside) || QFileInfo(dir.filePath(aside)).isSymLink(); ++n)
            aside = entry + QStringLiteral(".old%1").arg(n);
        if (!dir.rename(entry, aside))
            return false;
        // Stored with the root folder in front, as MoveBack renames through a QDir that knows
        // nothing of that folder.
        moved->emplace_back(dir.filePath(entry), dir.filePath(aside));
    }
    return true;
}

// Undoes the moves, last one first. A rename that fails is only logged, and the remaining ones are
// still tried.
void CPersonnelManagePage::MoveBack(const Moves& moved) const
{
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        if (!QDir().rename(it->second, it->first))
            qWarning("the folder %s could not be put back as %s", qPrintable(it->second), qPrintable(it->first));
}

// Removes the login that Config.ini remembers for this name. Having nothing to forget, be it no
// file or no such login, is a success; false comes only from a failed write, with failure filled
// in.
bool CPersonnelManagePage::ForgetRememberedLogin(const QString& name, Failure* failure) const
{
    const QString path = CUserInfoWidget::UserRootFolder() + QStringLiteral("/Config.ini");
    if (!QFileInfo(path).isFile())
        return true;
    SettingsFile::Edit ini(path);
    // The order of the conditions matters: Commit runs only when ForgetLoginOf reports a change,
    // so an unaffected file is not rewritten.
    if (!UserPassword::ForgetLoginOf(ini, name) || ini.Commit(&failure->cause))
        return true;
    failure->path = path;
    return false;
}

// A failure here is told but does not undo the add, edit or deletion, which is already saved.
void CPersonnelManagePage::ForgetRememberedLoginOrSay(const QString& name)
{
    Failure failure;
    if (!ForgetRememberedLogin(name, &failure))
        SayFailure(failure, "Tip.The remembered password was not forgotten");
}

// Writes the list once and leaves the handling of a failure to the caller: AddUser takes the user
// out again, while LoadUsers and DeleteUser pass the failure to KeepUserList.
bool CPersonnelManagePage::SaveUserList(Failure* failure)
{
    if (CDataManager::Instance()->SaveUserList() == 0) {
        // The file now holds the whole current list, so a retry still waiting from an earlier
        // failure has nothing left to do.
        m_listSave.Drop();
        return true;
    }
    FailureOf(UserListPath(), &failure->path, &failure->cause);
    return false;
}

// Tells the operator that the list was not written and hands the write to m_listSave to be tried
// again.
void CPersonnelManagePage::KeepUserList(const Failure& failure)
{
    SayFailure(failure, "Tip.The user list could not be saved!");
    // The first function repeats the save and reports success or the failed path; the second logs
    // the late success. Neither captures the page or a copy of the list, so a retry writes the
    // list as it stands then, with the changes made in between.
    m_listSave.Keep(
        failure.path,
        [](QString* failedPath) {
            if (CDataManager::Instance()->SaveUserList() == 0)
                return true;
            FileCause cause;
            FailureOf(UserListPath(), failedPath, &cause);
            return false;
        },
        [](const QString& path) {
            CAppContext::Instance()->PostOperationLog(Tr("Tip.A kept change is saved now").arg(ShownPath(path)));
        });
}

// Joins two sentences: what could not be saved and why, then the translated consequence for the
// operator's action.
void CPersonnelManagePage::SayFailure(const Failure& failure, const char* whatHappens)
{
    m_ports.AskText(SaveFailureWords(failure.path, failure.cause) + QLatin1Char(' ') + Tr(whatHappens), true);
}
