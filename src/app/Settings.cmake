target_sources(cartofolio_gui PRIVATE
    AppSettings.h AppSettings.cpp
    CredentialStore.h CredentialStore.cpp
    SettingsDialog.h SettingsDialog.cpp
    SettingsSlots.cpp
)
