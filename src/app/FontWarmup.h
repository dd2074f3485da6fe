#pragma once

// The first Han text laid out in a weight makes the font system find and open
// the fallback face that covers it, which costs as much as building the whole
// window. Done here once, ahead of the views, it runs while the model's reads
// are still under way on their own threads.
class FontWarmup
{
public:
    // Lays out Chinese and Latin text in the interface font, regular and bold.
    static void prepare();
};
