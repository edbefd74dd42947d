// The app tests run inside the program's own application object, so that
// its guard and signal handling are the ones under test.
#include "PLApplication.h"
#include "QtTestSupport.h"

QApplication* pltest::CreateTestApplication(int& argc, char** argv)
{
    return new pl::app::TPLApplication(argc, argv);
}
