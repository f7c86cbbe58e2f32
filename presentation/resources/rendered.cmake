# Raster pictures of the group, each rendered from one or more drawings.
# Sizes are about twice the largest size the pages show them at.

# Page backgrounds (the window is 1280 x 720).
quarnel_render(images/background.jpg 1280 720 drawings/bg-orvix.svg)
quarnel_render(images/background_head.jpg 1280 720 drawings/bg-orvix.svg drawings/head-rings.svg)
quarnel_render(images/lumora/background.jpg 1280 720 drawings/bg-lumora.svg)
quarnel_render(images/lumora/background_head.jpg 1280 720 drawings/bg-lumora.svg drawings/head-rings.svg)
quarnel_render(images/zephyra/background.jpg 1280 720 drawings/bg-zephyra.svg)
quarnel_render(images/zephyra/background2.jpg 1280 720 drawings/bg-zephyra.svg drawings/zephyra-flow.svg)

# Headsets of the device selector (shown at 120 x 120).
quarnel_render(images/imageOrvix.png 240 240 drawings/card.svg drawings/headset-orvix.svg@20,20,200,200)
quarnel_render(images/imageLumora.png 240 240 drawings/card.svg drawings/headset-lumora.svg@20,20,200,200)
quarnel_render(images/imageZephyra.png 240 240 drawings/card.svg drawings/headset-zephyra.svg@20,20,200,200)

# Personalization pictures (square, about 100 high on the page).
quarnel_render(images/hc.png 256 256 drawings/head-circumference.svg)
quarnel_render(images/iaa.png 256 256 drawings/inter-aural-arc.svg)
quarnel_render(images/ra.png 256 256 drawings/room-ambience.svg)

# Device information pictures.
quarnel_render(images/OrvixButtonControls.png 1200 900 drawings/orvix-controls.svg)
quarnel_render(images/lumora/LumoraInfo.png 1200 900 drawings/info-lumora.svg
  drawings/headset-lumora.svg@150,120,900,560 images/textLumora.svg@420,740,360,70)
quarnel_render(images/zephyra/ZephyraInfo.png 1200 900 drawings/info-zephyra.svg
  drawings/headset-zephyra.svg@100,110,760,560 drawings/dongle-zephyra.svg@840,400,220,280
  images/textZephyra.svg@400,740,400,70)
quarnel_render(images/zephyra/EQplaceholder.png 1400 560 drawings/eq-placeholder.svg)
