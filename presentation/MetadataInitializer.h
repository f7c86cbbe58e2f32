#pragma once

// Makes the application's meta-types and QML types known, once at start-up,
// before any device is queued between threads or any QML is loaded.
class MetadataInitializer
{
public:
    MetadataInitializer();
};
