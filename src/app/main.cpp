/*
 * Builds the application from the command line; run() supplies the exit code.
 */
#include "app/application.h"

int main(int argc, char** argv) {
    tarvik::Application app(argc, argv);
    return app.run();
}
