/*
 * A check box and a number field that together give one upload speed limit, with 0 meaning off.
 * The constructor fills them from the remembered limit or else from the setting. After that each
 * change by the user goes through changed(), which stores the limit and then tells listeners.
 */
#include "app/speed_limit_control.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>

#include "app/accessible.h"
#include "app/folder_memory.h"
#include "core/net/send_pace.h"

namespace lumora {
namespace {

// In MB/s, and used only when neither the remembered limit nor the setting is above 0.
constexpr double DEFAULT_LIMIT_MB = 2;
constexpr double LEAST_LIMIT_MB = 0.1;
constexpr double MOST_LIMIT_MB = 1000;

}  // namespace

SpeedLimitControl::SpeedLimitControl(FolderMemory& memory, double setting_mb, QWidget* parent)
    : QWidget(parent), memory_(memory) {
    setObjectName(QStringLiteral("speedLimit"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    enabled_ = new QCheckBox(QStringLiteral("Limit upload speed"), this);
    enabled_->setObjectName(QStringLiteral("speedLimitEnabled"));
    describe(enabled_, enabled_->text(),
             QStringLiteral("Keeps all uploads together to at most the speed beside it, so that "
                            "a shared network stays usable for others."));
    layout->addWidget(enabled_);
    value_ = new QDoubleSpinBox(this);
    value_->setObjectName(QStringLiteral("speedLimitValue"));
    value_->setRange(LEAST_LIMIT_MB, MOST_LIMIT_MB);
    value_->setDecimals(1);
    value_->setSingleStep(0.5);
    value_->setSuffix(QStringLiteral(" MB/s"));
    // A number being typed is not yet the limit: it holds once entered or left.
    value_->setKeyboardTracking(false);
    describe(value_, QStringLiteral("Upload speed limit"),
             QStringLiteral("The most megabytes per second that the uploads take together."));
    layout->addWidget(value_);

    // A remembered 0 is a value too: if the user turned the limit off, a setting of 5 does not
    // turn it on again, but the greyed field shows 5.
    const double start = memory_.speed_limit_mb().value_or(setting_mb);
    enabled_->setChecked(start > 0);
    // Off shows the number the box would turn on with.
    value_->setValue(start > 0 ? start : setting_mb > 0 ? setting_mb : DEFAULT_LIMIT_MB);
    value_->setEnabled(start > 0);

    // Connected only after the starting values are in, so building the control neither stores a
    // limit nor emits limit_changed.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        value_->setEnabled(on);
        changed();
    });
    connect(value_, &QDoubleSpinBox::valueChanged, this, [this] { changed(); });
}

double SpeedLimitControl::megabytes_per_second() const {
    return enabled_->isChecked() ? value_->value() : 0;
}

double SpeedLimitControl::bytes_per_second() const {
    return bytes_per_second_of_megabytes(megabytes_per_second());
}

void SpeedLimitControl::changed() {
    // Stored before the signal, so a listener finds the new limit already remembered. Turning the
    // box off stores 0, not the number in the field.
    memory_.remember_speed_limit(megabytes_per_second());
    Q_EMIT limit_changed();
}

}  // namespace lumora
