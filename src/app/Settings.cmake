target_sources(cartofolio_gui PRIVATE
    SettingsSlots.cpp
)
