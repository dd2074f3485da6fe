#pragma once

// For checking an installed copy from outside: prints on standard output
// where the resource bundle was found and what loaded from it. Only when the
// environment variable VELKIN_REPORT_RESOURCES is set.
class ResourceReport
{
public:
    ResourceReport() = delete;

    static bool requested();
    static void print();
};
