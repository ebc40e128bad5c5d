#pragma once

// The gallery's "atmosphere" page: the aurora over the base colour with sliders for its leading
// inset (the glow gliding) and its intensity; the artwork atmosphere over a catalog still with
// its darkening; the hero media stack's decorations over a still (the vignette without and with
// a leading inset, the bottom fade, the extension into the side areas); a hero page view sliding
// with its bleed; and the eased fade ramp as a strip.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct AtmospherePage : platform::declarative::View<AtmospherePage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;
    platform::declarative::State<double> auroraInset{0, "auroraInset"};
    platform::declarative::State<double> auroraIntensity{1, "auroraIntensity"};
    platform::declarative::State<double> darkening{0.25, "darkening"};
    platform::declarative::State<double> pageSlide{0, "pageSlide"};

    explicit AtmospherePage(std::shared_ptr<GalleryCatalog> source) : catalog(std::move(source)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
