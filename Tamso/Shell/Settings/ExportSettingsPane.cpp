/*
 * Builds the export settings form and keeps it in step with the shared export preferences and the
 * exporting session. Each control writes its new value to the preferences as soon as the user
 * changes it. `refresh` reads every value back into the controls with their signals blocked, so
 * showing a value never writes it again. `followSession` tracks the session of the workflow's
 * exporting phase and routes that session's state and activity signals to `refresh`. The output
 * dimensions row and the file size section appear only while such a session exists.
 */
#include "Tamso/Shell/Settings/ExportSettingsPane.h"

#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/Settings/QualitySlider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tamso {
namespace {

// Fixed width of the quality column, so the slider and its captions underneath span the same
// width.
constexpr int qualityWidth = 220;

// One format picker entry. The order of `formatChoices` is the order of the picker items, so a
// picker index maps straight to an entry and `indexOf` maps a value back to an index.
struct FormatChoice {
    ExportFormat value;
    const char* title;
};
constexpr FormatChoice formatChoices[] = {
    {ExportFormat::gif, "GIF"}, {ExportFormat::mp4, "MP4"}, {ExportFormat::webp, "WebP"}};

struct CursorChoice {
    CursorTreatment value;
    const char* title;
};
constexpr CursorChoice cursorChoices[] = {
    {CursorTreatment::actual, "Actual"}, {CursorTreatment::large, "Large"}, {CursorTreatment::huge, "Huge"}};

// The position of `value` among `choices`.
template <typename Choice, std::size_t count, typename Value>
int indexOf(const Choice (&choices)[count], Value value) {
    // A linear search over the small table. It returns -1 when the value is absent, which leaves
    // the picker with no current item.
    for (std::size_t index = 0; index < count; ++index)
        if (choices[index].value == value) return static_cast<int>(index);
    return -1;
}

// AdjustToContents sizes the picker to its widest item rather than to a fixed width.
QComboBox* makePicker(QWidget* parent) {
    auto* picker = new QComboBox(parent);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return picker;
}

// "Smaller file" under the slider's leading end, "Higher quality" under its trailing end. Drawn
// rather than made of labels: they only explain the slider, so assistive technology skips them.
class QualityScaleCaptions final : public QWidget {
public:
    // `parent` must be non-null, because the caption font is derived from it.
    explicit QualityScaleCaptions(QWidget* parent) : QWidget(parent) {
        setFont(settingsStyle::captionFont(*parent));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Fits both captions side by side with an 8-point gap. For example, two 60-point texts give a
    // width of 128 and a height of one line.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(smaller) + 8 + metrics.horizontalAdvance(higher), metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(settingsStyle::secondaryText(*this));
        // The two alignments swap in right-to-left layouts, so "Smaller file" always stays at the
        // slider's leading end.
        const Qt::Alignment leading = Qt::AlignVCenter | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
        const Qt::Alignment trailing = Qt::AlignVCenter | (isRightToLeft() ? Qt::AlignLeft : Qt::AlignRight);
        // Both texts are drawn in the whole rectangle; their alignment alone places them at
        // opposite ends.
        painter.drawText(rect(), leading, smaller);
        painter.drawText(rect(), trailing, higher);
    }

private:
    const QString smaller = QStringLiteral("Smaller file");
    const QString higher = QStringLiteral("Higher quality");
};

}  // namespace

// Delegates to the main constructor with the app's export preferences and workflow.
ExportSettingsPane::ExportSettingsPane(AppController& app, QWidget* parent)
    : ExportSettingsPane(app.preferences()->exports(), app.workflow(), parent) {}

ExportSettingsPane::ExportSettingsPane(std::shared_ptr<ExportPreferences> preferences,
                                       std::shared_ptr<AppWorkflow> workflow, QWidget* parent)
    : SettingsForm(parent), preferences_(std::move(preferences)), workflow_(std::move(workflow)) {
    // The form must exist before the connections and the first `refresh`, because `refresh`
    // dereferences every control pointer.
    buildForm();
    connect(preferences_.get(), &ExportPreferences::changed, this, &ExportSettingsPane::refresh);
    // The session is switched before `refresh`, so the refresh already sees the new phase's
    // session, or none.
    connect(workflow_.get(), &AppWorkflow::phaseChanged, this, [this] {
        followSession();
        refresh();
    });
    // Initial sync, because no signal has fired yet.
    followSession();
    refresh();
}

void ExportSettingsPane::buildForm() {
    SettingsSection* generation = addSection();
    automaticallyGenerate_ = new QCheckBox(QStringLiteral("Generate automatically"));
    generation->addRow(automaticallyGenerate_);
    generation->setFooter(QStringLiteral("Generate after recording and when export settings change."));
    connect(automaticallyGenerate_, &QCheckBox::toggled, this,
            [this](bool on) { preferences_->setAutomaticallyGenerate(on); });

    SettingsSection* output = addSection(QStringLiteral("Output"));
    format_ = makePicker(this);
    for (const FormatChoice& choice : formatChoices) format_->addItem(QString::fromUtf8(choice.title));
    output->addRow(QStringLiteral("Format"), format_);
    // A negative index occurs when the picker has no current item, and it would be out of range
    // for the table.
    connect(format_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) preferences_->setFormat(formatChoices[index].value);
    });

    resolution_ = makePicker(this);
    for (ExportResolutionChoice choice : ExportResolutionChoice::allCases)
        resolution_->addItem(QString::fromUtf8(choice.title().data(), static_cast<qsizetype>(choice.title().size())));
    output->addRow(QStringLiteral("Resolution"), resolution_);
    connect(resolution_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index maps by position into `allCases`. `refresh` goes back through
        // `static_cast<int>` on the resolution, so the two mappings must agree.
        if (index >= 0) preferences_->setResolution(ExportResolutionChoice::allCases[index]);
    });

    dimensions_ = new QLabel;
    dimensions_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The row is kept so `refresh` can hide it while no session is exporting.
    dimensionsRow_ = output->addRow(QStringLiteral("Output dimensions"), dimensions_);
    settingsStyle::makeSecondary(*dimensions_);
    // Also dims the row's own title label, so the whole row reads as secondary information.
    settingsStyle::makeSecondary(*dimensionsRow_->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly));

    auto* qualityControl = new QWidget;
    qualityControl->setFixedWidth(qualityWidth);
    auto* qualityStack = new QVBoxLayout(qualityControl);
    qualityStack->setContentsMargins(0, 0, 0, 0);
    qualityStack->setSpacing(4);
    quality_ = new QualitySlider(qualityControl);
    qualityStack->addWidget(quality_);
    qualityStack->addWidget(new QualityScaleCaptions(qualityControl));
    output->addRow(QStringLiteral("Quality"), qualityControl);
    // Fires for each user move, including while dragging. `setQuality` in `refresh` is silent, so
    // the value does not loop back.
    connect(quality_, &QualitySlider::qualityChanged, this, [this](double quality) { preferences_->setQuality(quality); });

    SettingsSection* effects = addSection(QStringLiteral("Effects"));
    cursor_ = makePicker(this);
    for (const CursorChoice& choice : cursorChoices) cursor_->addItem(QString::fromUtf8(choice.title));
    effects->addRow(QStringLiteral("Cursor"), cursor_);
    connect(cursor_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) preferences_->setCursor(cursorChoices[index].value);
    });
    autoZoom_ = new SettingsSwitch;
    effects->addRow(QStringLiteral("Auto-zoom"), autoZoom_);
    connect(autoZoom_, &SettingsSwitch::toggled, this, [this](bool on) { preferences_->setAutoZoom(on); });
    clickRipples_ = new SettingsSwitch;
    effects->addRow(QStringLiteral("Click ripples"), clickRipples_);
    connect(clickRipples_, &SettingsSwitch::toggled, this, [this](bool on) { preferences_->setClickRipples(on); });

    // This whole section is shown only while the shareable export is over `inlineByteLimit`.
    fileSize_ = addSection(QStringLiteral("File size"));
    auto* overLimit = new QWidget;
    auto* overLimitRow = new QHBoxLayout(overLimit);
    overLimitRow->setContentsMargins(0, 0, 0, 0);
    auto* warning = new QLabel(QStringLiteral("Over GitHub’s 10 MB inline limit"));
    warning->setWordWrap(true);
    settingsStyle::setTextColor(*warning, settingsStyle::warningOrange(*this));
    // A stretch of 1 lets the warning take the spare width and wrap, while the button keeps its
    // natural size.
    overLimitRow->addWidget(warning, 1);
    makeItFit_ = new QPushButton(QStringLiteral("Make it fit"));
    overLimitRow->addWidget(makeItFit_, 0, Qt::AlignVCenter);
    fileSize_->addRow(overLimit);
    connect(makeItFit_, &QPushButton::clicked, this, [this] {
        // `session_` is null outside the exporting phase; `refresh` also hides the button then.
        if (session_) session_->fit(inlineByteLimit);
    });
}

// Uses only the exporting phase's session. If the session is unchanged, the existing connections
// stay. Otherwise the old connections are dropped before the pointer is replaced, so a previous
// session's signals stop reaching `refresh`.
void ExportSettingsPane::followSession() {
    const AppWorkflow::Phase& phase = workflow_->phase();
    std::shared_ptr<ExportSession> session =
        phase.kind() == AppWorkflow::Phase::Case::exporting ? phase.session() : nullptr;
    if (session == session_) return;
    disconnect(sessionState_);
    disconnect(sessionActivity_);
    session_ = std::move(session);
    if (!session_) return;
    sessionState_ = connect(session_.get(), &ExportSession::stateChanged, this, &ExportSettingsPane::refresh);
    sessionActivity_ = connect(session_.get(), &ExportSession::activeChanged, this, &ExportSettingsPane::refresh);
}

// Every control is set with its signals blocked: `setCheckedQuietly`, `setCurrentIndexQuietly` and
// the silent `setQuality`. Without that, each refresh would write the same values back to the
// preferences.
void ExportSettingsPane::refresh() {
    const ExportPreferences& settings = *preferences_;
    setCheckedQuietly(*automaticallyGenerate_, settings.automaticallyGenerate());
    setCurrentIndexQuietly(*format_, indexOf(formatChoices, settings.format()));
    setCurrentIndexQuietly(*resolution_, static_cast<int>(settings.resolution()));
    quality_->setQuality(settings.quality());
    setCurrentIndexQuietly(*cursor_, indexOf(cursorChoices, settings.cursor()));
    setCheckedQuietly(*autoZoom_, settings.autoZoom());
    setCheckedQuietly(*clickRipples_, settings.clickRipples());

    if (session_) {
        const Recording& recording = session_->recording();
        // The output pixel size comes from the chosen resolution, applied to the recording and its
        // source size.
        const Size size = settings.resolution().output(recording).pixelSize(recording.sourceSize);
        // Only updated while a session exists; otherwise the row is hidden below and keeps its old
        // text.
        dimensions_->setText(QStringLiteral("%1 × %2")
                                 .arg(static_cast<qint64>(size.width))
                                 .arg(static_cast<qint64>(size.height)));
    }
    dimensionsRow_->setVisible(session_ != nullptr);

    const std::optional<Export> shareable = session_ ? session_->shareableExport() : std::nullopt;
    // The comparison is strict, so an export of exactly `inlineByteLimit` bytes shows no warning.
    fileSize_->setVisible(shareable && shareable->bytes > inlineByteLimit);
    // The button is shown only when the session reports that it can fit the export under the
    // limit.
    makeItFit_->setVisible(session_ && session_->canFitUnderByteLimit());
}

}  // namespace tamso
