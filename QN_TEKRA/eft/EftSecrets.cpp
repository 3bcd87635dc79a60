/*
 * Wraps the settings-field sealing of SettingsKey.h for the EFT secrets and writes a QNVital.log
 * line naming the field when the data folder's key is missing here or a sealed value cannot be
 * opened. Callers decide from the returned status whether to use the sealed text or the old form.
 */
#include "QN_TEKRA/eft/EftSecrets.h"

#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"

namespace tekra {

SettingsFieldStatus SealEftSecret(const std::string& name, const std::string& plain,
                                  std::string* value) {
    std::string sealed;
    const SettingsFieldStatus status = SealSettingsField(GetDataDir(), name, plain, &sealed);
    // Only a Sealed result writes to value; BuiltIn leaves it for the caller's old form, and NoKey
    // or Damaged is logged as a missing key.
    if (status == SettingsFieldStatus::Sealed) {
        *value = sealed;
    } else if (status != SettingsFieldStatus::BuiltIn) {
        WriteVitalLog(
            FormatText("The %s cannot be sealed: the installation's settings key is "
                       "missing on this workstation\n",
                       name.c_str()));
    }
    return status;
}

SettingsFieldStatus OpenEftSecret(const std::string& name, const std::string& value,
                                  std::string* plain) {
    plain->clear();
    const SettingsFieldStatus status = OpenSettingsField(name, value, plain);
    if (status == SettingsFieldStatus::NoKey) {
        WriteVitalLog(
            FormatText("The %s cannot be read: the installation's settings key is "
                       "missing on this workstation\n",
                       name.c_str()));
    } else if (status == SettingsFieldStatus::Damaged) {
        WriteVitalLog(FormatText("The %s cannot be opened with the installation's settings key\n",
                                 name.c_str()));
    }
    // Clears again so a non-Sealed result never returns text that OpenSettingsField may have left
    // in plain.
    if (status != SettingsFieldStatus::Sealed) plain->clear();
    return status;
}

}  // namespace tekra
