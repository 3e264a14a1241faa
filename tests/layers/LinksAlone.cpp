// Linked with one layer's library whole and the layers below it: every symbol
// the layer uses is found below it. The program is built, never run.
int main()
{
    return 0;
}
