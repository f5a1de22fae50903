#include "app/tellwick_app.h"

int main(int argc, char** argv) {
    tellwick::app::CTellwickApp app(argc, argv);
    return app.InitInstance();
}
