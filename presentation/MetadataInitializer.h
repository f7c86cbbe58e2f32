#pragma once

// Registers the application's meta-types (and, with the user interface, its
// QML types) once at start-up, before any device or worker thread exists.
void MetadataInitializer();
