# The layers of the libraries, one line each: q9_layer(<library> <level>
# [USES <libraries...>]). A library may include the headers of, and link, the
# libraries of a lower level. It may use a library of its own level (a
# sibling) or of a higher one only when its line names it after USES, which
# says why. The build fails at configure time and at build time when a
# library's source or header includes a header of a library it may not use,
# when a library links one, and when the libraries that use each other form a
# circle (cmake/check_layers.cmake). A new library is one more line here.
#
# The order: asset, then core, then the libraries on core, then what the
# pages draw from, then the UI toolkit, then the application and its pages.

q9_layer(q9asset         0)
# The self-check's generated fixture files (DJ banks, a WAV, ini texts): pure
# bytes on nothing, shared with the import tests.
q9_layer(q9selfcheck_files 0)
# launcher.ini's record (core/config.h) holds the update check's cache, whose
# records (update/cache.h, update/release.h) use nothing of ours. Code of the
# update subsystem that needs core goes into a library of its own above core.
# The core links no window library: what asks SDL (the Shift key, the GPU and
# displays of the system description) lives with the App.
q9_layer(q9core          1 USES q9update)
# HD texture replacement: keys, packs and the replacer, on asset alone.
q9_layer(q9hd            1)

q9_layer(q9settings      2)
q9_layer(q9input         2)
q9_layer(q9save          2)
q9_layer(q9music         2)
# Installing a mod archive writes its files the way saves are written:
# with a temporary suffix, then renamed without replacing (save/save_files.h).
q9_layer(q9mod           2 USES q9save)
q9_layer(q9update        2)
# The renderer's and showroom's code without SDL (the car file checks, the
# showroom's car list and turntable): on asset and core only.
q9_layer(q9gfx           2)
# Portable mode and Steam. Steam's shortcut list, folders and artwork are on
# asset and core only; the data-folder move uses the save folder's names.
q9_layer(q9portable_steam 2 USES q9save)

# The page helpers, page rows, run summary and folder checks of core/: they
# use the settings, controls, saves and music.
q9_layer(q9page_helpers  3)
# Imports sit above asset, core and settings, below ui.
q9_layer(q9imports       3)
# The renderer's GPU side (shaders, pipelines): SDL's GPU interface over the
# renderer's SDL-free library.
q9_layer(q9gfx_gpu       3)
# The self-check's journal: above the core (durable writes).
q9_layer(q9check_journal 3)
# The update installer: above the core (SHA-256, the UTF-8 path pair).
q9_layer(q9installer     3)
# The signed package download: above the core (SHA-256, durable writes).
q9_layer(q9oneclick      3)

q9_layer(q9ui            4)

q9_layer(q9app           5)
# The self-check drives the App and its pages from above.
q9_layer(q9selfcheck     6)
