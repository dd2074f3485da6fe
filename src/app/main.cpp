#include "app/VelkinApp.h"

int main(int argc, char **argv)
{
    VelkinApp app(argc, argv);
    return app.exec();
}
