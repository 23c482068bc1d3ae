// Stands in for brevanti.exe in the signing test: any Windows program will do.
int main()
{
    return 0;
}
